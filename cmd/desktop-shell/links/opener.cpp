/*
 * Checks an address's length before parsing its scheme, then passes the text on in its original
 * spelling, since lowercasing touches only a copy.
 */
#include "links/opener.hpp"

#include "links/uri_scheme.hpp"

#include <algorithm>
#include <string>

bool isAllowedScheme(std::string_view scheme) {
  std::string lower(scheme);
  // Folding ASCII by hand keeps the match independent of the locale: "HTTPS" becomes "https".
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return lower == "https" || lower == "http" || lower == "mailto";
}

bool isExternalAddress(std::string_view url) {
  if (url.size() > longestExternalAddress) {
    return false;
  }
  const auto scheme = uriScheme(url);
  return scheme && isAllowedScheme(*scheme);
}

void openExternal(std::string_view url) {
  if (isExternalAddress(url)) {
    startUrlHandler(std::string(url));
  }
}
