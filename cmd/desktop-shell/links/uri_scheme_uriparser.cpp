#include "links/uri_scheme.hpp"

#include <uriparser/Uri.h>

namespace {

// Frees what uriparser allocated, whichever way the parse ended; freeing twice
// is safe because uriparser clears what it frees.
struct ParsedUri {
  UriUriA uri{};
  ParsedUri() = default;
  ParsedUri(const ParsedUri &) = delete;
  ParsedUri &operator=(const ParsedUri &) = delete;
  ~ParsedUri() { uriFreeUriMembersA(&uri); }
};

} // namespace

std::optional<std::string> uriScheme(std::string_view text) {
  // The parser gets the whole range, so an embedded NUL is seen (and refused
  // as a control character) instead of cutting the text short.
  const char *first = text.empty() ? "" : text.data();
  ParsedUri parsed;
  if (uriParseSingleUriExA(&parsed.uri, first, first + text.size(), nullptr) !=
      URI_SUCCESS) {
    return std::nullopt;
  }
  const UriTextRangeA &scheme = parsed.uri.scheme;
  if (scheme.first == nullptr) {
    return std::string();
  }
  return std::string(scheme.first, scheme.afterLast);
}
