#pragma once

// The two RFC 3986 parsers behind openExternal on one text: uriparser
// (uriScheme, the Linux build) and Boost.URL (uriSchemeBoostUrl: the Windows
// build's uri_scheme_boost.cpp, compiled under that name by the tests).
// Where Boost.URL strays from the grammar, and why Windows may only refuse
// more: the head of uri_scheme_boost.cpp.

#include "links/opener.hpp"
#include "links/uri_scheme.hpp"

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

std::optional<std::string> uriSchemeBoostUrl(std::string_view text);

enum class Agreement {
  sameScheme,      // both refuse, or both find the same scheme
  sameVerdict,     // they differ, but neither hands the text on
  windowsStricter, // only uriparser hands the text on
  differ,          // only Boost.URL hands it on, or the schemes differ
};

inline std::ostream &operator<<(std::ostream &os, Agreement a) {
  const char *names[] = {"sameScheme", "sameVerdict", "windowsStricter",
                         "differ"};
  return os << names[static_cast<int>(a)];
}

inline bool handedOn(const std::optional<std::string> &scheme) {
  return scheme && isAllowedScheme(*scheme);
}

inline Agreement judgeParsers(std::string_view text) {
  const auto uriparser = uriScheme(text);
  const auto boost = uriSchemeBoostUrl(text);
  if (uriparser == boost) {
    return Agreement::sameScheme;
  }
  if (uriparser && boost) {
    return Agreement::differ;
  }
  if (handedOn(uriparser) == handedOn(boost)) {
    return Agreement::sameVerdict;
  }
  if (handedOn(uriparser)) {
    return Agreement::windowsStricter;
  }
  return Agreement::differ;
}
