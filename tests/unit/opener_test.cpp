#include "opener.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

using namespace std::string_view_literals;

namespace {

std::vector<std::string> handedOn;

} // namespace

// Stands for the platform's process start, which has tests of its own against
// a recording xdg-open; here it records what openExternal hands on.
void startUrlHandler(const std::string &url) { handedOn.push_back(url); }

namespace {

struct Case {
  const char *name;
  std::string_view text; // a view, so that an embedded NUL stays in
  bool handedOn;
};

const Case cases[] = {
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

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class ExternalAddress : public testing::TestWithParam<Case> {};

TEST_P(ExternalAddress, HandedOnUnchangedOrIgnored) {
  const Case &c = GetParam();
  EXPECT_EQ(isExternalAddress(c.text), c.handedOn);
  handedOn.clear();
  openExternal(c.text);
  if (c.handedOn) {
    EXPECT_EQ(handedOn, std::vector<std::string>{std::string(c.text)});
  } else {
    EXPECT_TRUE(handedOn.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ExternalAddress, testing::ValuesIn(cases),
                         [](const auto &info) { return info.param.name; });

} // namespace
