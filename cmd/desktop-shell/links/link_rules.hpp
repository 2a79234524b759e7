#pragma once

#include <string>
#include <string_view>

// The page script's rules for the native side, which sees addresses as the
// web engine serialises them (canonical: lower-case scheme and host, no
// default port).

// True when following the link would leave the application, whatever page
// the window shows: the link's origin is not the application's (see
// links/application_origin.hpp; an opaque origin never matches), or its path
// lies under "/dl/", where the application serves downloads.
bool leavesApplication(std::string_view application, std::string_view link);

// The address with exactly the characters percent-encoded that RFC 3986
// does not allow where they stand (as UTF-8), and a "%" that does not begin
// an escape written "%25"; every other character stays as it is. The
// engines leave some such characters raw ("|" in a query, a second "#", a
// space in a mailto address), and the opener refuses what does not parse.
std::string rfc3986Address(std::string_view address);

// The scheme, without ":"; empty when there is none.
std::string_view schemeOf(std::string_view address);

// True for the schemes the web engine shows itself (the web's, its own
// "about", "data", "blob" and "file", and those of its built-in viewers).
// A navigation to any other scheme only ever ends in the engine's page that
// says it cannot show the address.
bool engineShowsScheme(std::string_view scheme);
