#pragma once

#include <optional>
#include <string>
#include <string_view>

// Parses the whole text, an embedded NUL included, as an RFC 3986 URI
// reference. Nothing when it is none; else its scheme as written, empty for a
// relative reference. Defined once per platform, with uriparser on Linux and
// Boost.URL on Windows (the build picks one and says why).
std::optional<std::string> uriScheme(std::string_view text);
