/*
 * Cuts an address into its parts and answers the link questions from them: its scheme, whether
 * following it leaves the application, and its properly encoded text. The parts are views into the
 * caller's text, which must outlive them. Encoding walks them in order and puts back the
 * delimiters that split took out.
 */
#include "links/link_rules.hpp"

#include "links/application_origin.hpp"

#include <algorithm>
#include <iterator>
#include <optional>

namespace {

struct Parts {
  std::string_view scheme;    // without ":"
  std::string_view authority; // without "//"; empty when there is none
  std::string_view path;
  // Optional, so that "/a?" keeps its bare "?" while "/a" gains none.
  std::optional<std::string_view> query;    // without "?"
  std::optional<std::string_view> fragment; // without "#", up to the end
  bool hasAuthority = false;
};

Parts split(std::string_view address) {
  Parts parts;
  const auto colon = address.find(':');
  parts.scheme = address.substr(0, colon == address.npos ? 0 : colon);
  std::string_view rest =
      colon == address.npos ? address : address.substr(colon + 1);
  if (rest.substr(0, 2) == "//") {
    parts.hasAuthority = true;
    // Without a delimiter the search gives npos, and min makes that the end of the text.
    const auto end = std::min(rest.find_first_of("/?#", 2), rest.size());
    parts.authority = rest.substr(2, end - 2);
    rest.remove_prefix(end);
  }
  // The fragment is cut first because a "?" after "#" belongs to it: "/a#b?c" has no query.
  if (const auto hash = rest.find('#'); hash != rest.npos) {
    parts.fragment = rest.substr(hash + 1);
    rest = rest.substr(0, hash);
  }
  if (const auto mark = rest.find('?'); mark != rest.npos) {
    parts.query = rest.substr(mark + 1);
    rest = rest.substr(0, mark);
  }
  parts.path = rest;
  return parts;
}

bool isHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') ||
         (c >= 'A' && c <= 'F');
}

bool isPathCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= '0' && c <= '9') ||
         std::string_view("-._~!$&'()*+,;=:@/").find(c) !=
             std::string_view::npos;
}

bool beginsEscape(std::string_view text, std::size_t i) {
  return i + 2 < text.size() && isHexDigit(text[i + 1]) &&
         isHexDigit(text[i + 2]);
}

void appendEncoded(std::string &out, std::string_view text, bool allowMark) {
  constexpr const char *hex = "0123456789ABCDEF";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      // A kept escape's two digits then pass as path characters, so encoding twice changes nothing
      // more: "a b%zz" becomes "a%20b%25zz" and stays so.
      out += beginsEscape(text, i) ? "%" : "%25";
    } else if (isPathCharacter(c) || (allowMark && c == '?')) {
      out += c;
    } else {
      // A plain char may be negative, and its shifted value would then index outside the digits.
      const auto byte = static_cast<unsigned char>(c);
      out += '%';
      out += hex[byte >> 4];
      out += hex[byte & 0xF];
    }
  }
}

} // namespace

std::string_view schemeOf(std::string_view address) {
  return split(address).scheme;
}

bool engineShowsScheme(std::string_view scheme) {
  constexpr std::string_view shown[] = {
      "http",     "https",      "about",
      "data",     "blob",       "file",
      "resource", "javascript", "webkit-pdfjs-viewer"};
  // The match is exact: "HTTP" or an empty scheme counts as not shown.
  return std::find(std::begin(shown), std::end(shown), scheme) !=
         std::end(shown);
}

bool leavesApplication(std::string_view application, std::string_view link) {
  if (!isApplicationOrigin(application, link)) {
    return true;
  }
  // "/dl/x" leaves, while "/dl" and "/dlx" stay.
  return split(link).path.substr(0, 4) == "/dl/";
}

std::string rfc3986Address(std::string_view address) {
  const Parts parts = split(address);
  std::string out(parts.scheme);
  if (address.find(':') != address.npos) {
    out += ':';
  }
  if (parts.hasAuthority) {
    out += "//";
    // Only a stray "%" changes here: appendEncoded would also encode the brackets of a host such
    // as "[::1]".
    for (std::size_t i = 0; i < parts.authority.size(); ++i) {
      const bool stray =
          parts.authority[i] == '%' && !beginsEscape(parts.authority, i);
      out += stray ? std::string_view("%25") : parts.authority.substr(i, 1);
    }
  }
  appendEncoded(out, parts.path, false);
  if (parts.query) {
    out += '?';
    appendEncoded(out, *parts.query, true);
  }
  if (parts.fragment) {
    out += '#';
    appendEncoded(out, *parts.fragment, true);
  }
  return out;
}
