#include "uri_scheme.hpp"

// Boost.URL 1.81 asserts on valid texts such as "mailto:?" (a path segment
// miscounted, which its release builds ignore), so debug builds do as those.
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
  // Boost.URL 1.81 takes a path that does not begin with "/" right after an
  // authority (boostorg/url#636), as in "https://h:1x/"; the grammar does not.
  const auto path = parsed->encoded_path();
  if (parsed->has_authority() && !path.empty() && path.front() != '/') {
    return std::nullopt;
  }
  return std::string(parsed->scheme());
}
