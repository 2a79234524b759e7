// openExternal on Windows through the real address filter and the real
// process start: what the parser lets through reaches rundll32 unchanged, as
// one argument; what it refuses starts nothing.

#include "handler_fixture.hpp"
#include "links/opener.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class FilteredHandlerStart : public UrlHandlerStart {};

TEST_F(FilteredHandlerStart, WhatTheParserAcceptsArrivesUnchanged) {
  const std::string addresses[] = {
      "https://example.test/?a=1&b=2&&calc",
      "https://example.test/%41%20%25PATH%25",
      "HTTPS://EXAMPLE.TEST/a'b(c)!*+,;=~$",
      "mailto:someone@example.test?subject=Hi%20there&body=x",
      "http://[::1]:8080/x#frag?y",
  };
  for (const std::string &address : addresses) {
    SCOPED_TRACE("address: " + address);
    const Record record = recordOf([&] { openExternal(address); });
    EXPECT_EQ(record.shellArgs,
              (std::vector<std::wstring>{handlerDir + L"\\rundll32.exe",
                                         L"url.dll,FileProtocolHandler",
                                         utf16(address)}));
    EXPECT_EQ(record.runtimeArgs, record.shellArgs);
  }
}

// The characters that would need quoting or mean something to a shell do
// not get past the parser at all.
TEST_F(FilteredHandlerStart, WhatTheParserRefusesStartsNothing) {
  const std::string texts[] = {
      "https://example.test/a b",    "https://example.test/\"x\"",
      "https://example.test/a\\b",   "https://example.test/^",
      "https://example.test/%PATH%", "file:///C:/Windows/System32/calc.exe",
  };
  expectNoStart([&] {
    for (const std::string &text : texts) {
      openExternal(text);
    }
  });
}

// The longest address the filter lets through fits rundll32's command line
// whole; one character more starts
// nothing rather than an address cut short.
TEST_F(FilteredHandlerStart, TheLongestAddressArrivesWholeALongerOneNot) {
  const std::string start = "https://example.test/?q=";
  const std::string longest =
      start + std::string(longestExternalAddress - start.size(), 'a');
  const Record record = recordOf([&] { openExternal(longest); });
  EXPECT_EQ(record.shellArgs,
            (std::vector<std::wstring>{handlerDir + L"\\rundll32.exe",
                                       L"url.dll,FileProtocolHandler",
                                       utf16(longest)}));
  expectNoStart([&] { openExternal(longest + "a"); });
}

} // namespace
