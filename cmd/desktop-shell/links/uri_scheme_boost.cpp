#include "links/uri_scheme.hpp"

// Where Boost.URL 1.81 strays from RFC 3986, and what this build does about
// it. It must never hand on a text that uriparser, the Linux build's parser,
// refuses: the fuzzing and the hostile corpus run against that one, and
// tests/unit/parser_agreement_test.cpp holds each case.
// - It takes a path that does not begin with "/" right after an authority,
//   as in "https://h:1x/" (boostorg/url#636): refused below, as uriparser
//   refuses it.
// - It asserts on valid texts such as "mailto:?" (a path segment miscounted,
//   which its release builds ignore): debug builds do as those.
// - It refuses IPvFuture written with a capital "V" ("http://[V1.x]/") and a
//   host name that begins like an IPv4 address ("//1.2.3.4x:/"), which the
//   grammar allows: left so, since neither is a link a web engine
//   serialises, and there this build only refuses more.
#define BOOST_DISABLE_ASSERTS
// Boost.URL's compiled part, in this one file: no library to link.
#include <boost/url/src.hpp>

std::optional<std::string> uriScheme(std::string_view text) {
  // A view with its length, so that an embedded NUL is parsed (and refused)
  // instead of ending the text.
  const auto parsed = boost::urls::parse_uri_reference(
      boost::core::string_view(text.data(), text.size()));
  if (!parsed) {
    return std::nullopt;
  }
  // A path right after an authority must begin with "/" (see above).
  const auto path = parsed->encoded_path();
  if (parsed->has_authority() && !path.empty() && path.front() != '/') {
    return std::nullopt;
  }
  return std::string(parsed->scheme());
}
