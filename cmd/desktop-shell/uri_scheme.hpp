#pragma once

#include <optional>
#include <string>
#include <string_view>

// Parses the whole text, an embedded NUL included, as an RFC 3986 URI
// reference. Nothing when it is none; else its scheme as written, empty for a
// relative reference. Two parsers, one per platform: Debian ships uriparser
// for Linux only, Boost.URL is header-only and builds with any Windows
// toolchain.
std::optional<std::string> uriScheme(std::string_view text);
