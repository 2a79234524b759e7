#include "opener.hpp"

#include <uriparser/Uri.h>

#include <algorithm>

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

bool isAllowedScheme(std::string_view scheme) {
  std::string lower(scheme);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return lower == "https" || lower == "http" || lower == "mailto";
}

} // namespace

bool isExternalAddress(std::string_view url) {
  // The parser gets the whole range, so an embedded NUL is seen (and refused
  // as a control character) instead of cutting the text short.
  ParsedUri parsed;
  if (url.data() == nullptr ||
      uriParseSingleUriExA(&parsed.uri, url.data(), url.data() + url.size(),
                           nullptr) != URI_SUCCESS) {
    return false;
  }
  const UriTextRangeA &scheme = parsed.uri.scheme;
  if (scheme.first == nullptr || scheme.first == scheme.afterLast) {
    return false;
  }
  return isAllowedScheme(std::string_view(
      scheme.first, static_cast<std::size_t>(scheme.afterLast - scheme.first)));
}

void openExternal(std::string_view url) {
  if (isExternalAddress(url)) {
    startUrlHandler(std::string(url));
  }
}
