#pragma once

#include <string>
#include <string_view>

// The base address of the server the window shows: the build's default
// origin, or ZUV_SERVER when it is set and not empty. Trailing "/" removed.
std::string resolveServerBase();

// The same decision with its inputs given, for callers that are not the
// process start-up. A null override counts as unset.
std::string resolveServerBase(const char *override, std::string_view fallback);

// The first page the window loads: the base followed by "/app?desktop=1".
std::string entryAddress(std::string_view base);
