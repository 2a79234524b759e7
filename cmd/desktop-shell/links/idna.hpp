#pragma once

#include <optional>
#include <string>
#include <string_view>

// A domain's ASCII form as the web engines make it: UTS #46 processing,
// non-transitional, with the Bidi and ContextJ checks and without the
// hyphen and DNS length checks. Takes UTF-8; nothing on any error. One per
// platform, each after the library its engine uses.
std::optional<std::string> idnaToAscii(std::string_view domain);
