#include "links/application_origin.hpp"

#include <algorithm>
#include <cctype>

namespace {

std::string lowerCase(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return lower;
}

} // namespace

// Written by hand: only the scheme and the authority are read, and the URI
// parsers differ per platform while this must agree on both.
std::string applicationOrigin(std::string_view entry) {
  const auto colon = entry.find(':');
  if (colon == entry.npos || entry.substr(colon + 1, 2) != "//") {
    return {};
  }
  const std::string scheme = lowerCase(entry.substr(0, colon));
  if (scheme != "http" && scheme != "https") {
    return {};
  }
  std::string_view authority = entry.substr(colon + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (const auto at = authority.rfind('@'); at != authority.npos) {
    authority.remove_prefix(at + 1);
  }
  // The port follows the last ":" that is not inside an IPv6 literal.
  std::string_view host = authority;
  std::string_view port;
  const auto lastColon = authority.rfind(':');
  if (lastColon != authority.npos &&
      authority.find(']', lastColon) == authority.npos) {
    host = authority.substr(0, lastColon);
    port = authority.substr(lastColon + 1);
  }
  if (host.empty() || port.size() > 5 ||
      !std::all_of(port.begin(), port.end(),
                   [](unsigned char c) { return std::isdigit(c); })) {
    return {};
  }
  std::string origin = scheme + "://" + lowerCase(host);
  if (!port.empty()) {
    const unsigned long number = std::stoul(std::string(port));
    if (number > 65535) {
      return {};
    }
    if (number != (scheme == "http" ? 80UL : 443UL)) {
      origin += ':' + std::to_string(number);
    }
  }
  return origin;
}

bool isApplicationOrigin(std::string_view application,
                         std::string_view address) {
  return !application.empty() && applicationOrigin(address) == application;
}
