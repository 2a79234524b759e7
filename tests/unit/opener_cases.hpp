#pragma once

// The opener's table of addresses: each handed on unchanged, or ignored.

#include <ostream>
#include <string_view>

namespace openerCases {

using namespace std::string_view_literals;

struct Case {
  const char *name;
  std::string_view text; // a view, so that an embedded NUL stays in
  bool handedOn;
};

inline const Case cases[] = {
    {"https", "https://example.com/a?b=c&d=%20e#f", true},
    {"http", "http://127.0.0.1:8080/dl/report.pdf", true},
    {"capitalsKept", "HTTPS://LOCALHOST/", true},
    {"mixedCase", "hTtP://example.com", true},
    {"mailto", "mailto:someone@example.com?subject=Hi%20there", true},
    {"ftp", "ftp://example.com/file", false},
    {"file", "file:///etc/passwd", false},
    {"javascript", "javascript:alert(1)", false},
    {"data", "data:text/html,hello", false},
    {"blob", "blob:https://example.com/0f1e2d3c", false},
    {"schemeWithAllowedPrefix", "httpsx://example.com/", false},
    {"networkPath", "//localhost/x", false},
    {"barePath", "/app?desktop=1", false},
    {"relativePath", "example.com/page", false},
    {"empty", "", false},
    {"beginsWithColon", ":https://example.com/", false},
    {"lineFeed", "https://example.com/\nx", false},
    {"carriageReturn", "https:\r//example.com/", false},
    {"tab", "https://example.com/\tx", false},
    {"delete", "https://example.com/\x7f", false},
    {"nul", "https://example.com/\0javascript:x"sv, false},
    {"nulAtEnd", "https://example.com/\0"sv, false},
    {"leadingSpace", " https://example.com/", false},
    {"space", "https://example.com/a b", false},
    {"rawUtf8", "https://example.com/\xc3\xa4", false},
};

inline void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

} // namespace openerCases
