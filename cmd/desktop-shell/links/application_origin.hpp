#pragma once

#include <string>
#include <string_view>

// The application is one origin: the entry address's scheme, host and port,
// fixed at start-up. Nothing the window shows later takes its place.

// The entry address's origin serialised as the engines serialise one
// ("scheme://host[:port]", lower-case, no default port, no user info); empty
// when the address has no such origin (not http or https), and an empty
// origin is nobody's.
std::string applicationOrigin(std::string_view entry);

// True when the address's origin is the application's.
bool isApplicationOrigin(std::string_view application,
                         std::string_view address);
