#pragma once

// The two RFC 3986 parsers behind openExternal on one text: uriparser
// (uriScheme, the Linux build) and Boost.URL (uriSchemeBoostUrl: the Windows
// build's uri_scheme_boost.cpp, compiled under that name by the tests).
//
// Boost.URL 1.81 strays from the grammar in two ways that change the verdict:
// - after an authority it takes a path that does not begin with "/"
//   (boostorg/url#636), so it accepts "https://h:1x/" and "https://u@h@x/",
//   which uriparser refuses;
// - it refuses IPvFuture written with a capital "V" ("http://[V1.x]/"),
//   which the grammar allows (ABNF ignores case) and uriparser accepts.
// No link a web engine serialises is either: after a host its path begins
// with "/", a port is digits, "@" in user info is encoded, and IPvFuture is
// not parsed at all. Only a page's own qvDesktopOpen call can send them; they
// hold no character the grammar refuses elsewhere, so on Windows they reach
// rundll32 as one argument like any other address.

#include "uri_scheme.hpp"

// As in uri_scheme_boost.cpp, so that both see the same Boost.URL.
#define BOOST_DISABLE_ASSERTS
#include <boost/url/parse.hpp>

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

std::optional<std::string> uriSchemeBoostUrl(std::string_view text);

enum class Agreement {
  sameScheme,         // both refuse, or both find the same scheme
  sameVerdict,        // they differ, but neither hands the text on
  pathAfterAuthority, // Boost.URL hands on: boostorg/url#636
  capitalIpvFuture,   // uriparser hands on "[V...]", Boost.URL refuses
  differ,
};

inline std::ostream &operator<<(std::ostream &os, Agreement a) {
  const char *names[] = {"sameScheme", "sameVerdict", "pathAfterAuthority",
                         "capitalIpvFuture", "differ"};
  return os << names[static_cast<int>(a)];
}

// The opener's allow-list.
inline bool handedOn(const std::optional<std::string> &scheme) {
  if (!scheme) {
    return false;
  }
  std::string lower = *scheme;
  for (char &c : lower) {
    c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return lower == "https" || lower == "http" || lower == "mailto";
}

inline bool boostPathAfterAuthority(std::string_view text) {
  const auto url = boost::urls::parse_uri_reference(
      boost::core::string_view(text.data(), text.size()));
  if (!url || !url->has_authority()) {
    return false;
  }
  const auto path = url->encoded_path();
  return !path.empty() && path.front() != '/';
}

inline bool boostRefusesCapitalV(std::string text) {
  const auto at = text.find("[V");
  if (at == std::string::npos) {
    return false;
  }
  text[at + 1] = 'v';
  return uriSchemeBoostUrl(text).has_value();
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
  if (boost && boostPathAfterAuthority(text)) {
    return Agreement::pathAfterAuthority;
  }
  if (uriparser && boostRefusesCapitalV(std::string(text))) {
    return Agreement::capitalIpvFuture;
  }
  return Agreement::differ;
}
