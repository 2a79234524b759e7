/*
 * Passes an address on only when it parses and its scheme is https, http or mailto.
 */
#include "opener.hpp"

#include "uri_scheme.hpp"

#include <algorithm>

namespace {

bool isAllowedScheme(std::string scheme) {
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return scheme == "https" || scheme == "http" || scheme == "mailto";
}

} // namespace

bool isExternalAddress(std::string_view url) {
  const auto scheme = uriScheme(url);
  // A relative reference parses with an empty scheme, which the list refuses.
  return scheme && isAllowedScheme(*scheme);
}

void openExternal(std::string_view url) {
  if (isExternalAddress(url)) {
    startUrlHandler(std::string(url));
  }
}
