#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Hands a web or mail address (https, http, mailto) to the desktop URL
// handler, which opens it in the user's browser or mail client. Every other
// text is ignored. Silent whatever happens; returns once the handler has been
// started or has failed to start.
void openExternal(std::string_view url);

// The longest address handed on, on every platform: what fits Windows'
// command line (32,767 characters with its terminating NUL) after the
// quoted path of rundll32 (MAX_PATH - 1 characters at most) and
// " url.dll,FileProtocolHandler ". A longer one would reach the browser cut
// short, as another address.
inline constexpr std::size_t longestExternalAddress =
    32767 - 1 - (259 + 2) - 29;

// True when openExternal would hand this text on: no longer than the above,
// it parses as an RFC 3986 URI reference and its scheme is allowed.
bool isExternalAddress(std::string_view url);

// The allow-list: true for https, http and mailto, in any case.
bool isAllowedScheme(std::string_view scheme);

// Starts the platform's desktop URL handler with the text as its one address
// argument and forgets it. Defined once per platform.
void startUrlHandler(const std::string &url);
