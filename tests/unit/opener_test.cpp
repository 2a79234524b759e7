#include "links/opener.hpp"

#include "opener_cases.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

std::vector<std::string> handedOn;

} // namespace

// Stands for the platform's process start, which has tests of its own against
// a recording xdg-open; here it records what openExternal hands on.
void startUrlHandler(const std::string &url) { handedOn.push_back(url); }

namespace {

using openerCases::Case;
using openerCases::cases;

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

// One limit on every platform, the longest address Windows' command line
// carries with rundll32's arguments; longer ones are refused whole, never cut.
TEST(ExternalAddressLength, TheLongestIsHandedOnALongerOneIsRefused) {
  const std::string start = "https://example.com/?q=";
  const struct {
    std::size_t length;
    bool handedOn;
  } lengths[] = {{longestExternalAddress, true},
                 {longestExternalAddress + 1, false},
                 {std::size_t{4} << 20, false}};
  for (const auto &c : lengths) {
    SCOPED_TRACE(c.length);
    const std::string address =
        start + std::string(c.length - start.size(), 'a');
    handedOn.clear();
    EXPECT_EQ(isExternalAddress(address), c.handedOn);
    openExternal(address);
    EXPECT_EQ(handedOn.size(), c.handedOn ? 1U : 0U);
    if (c.handedOn) {
      EXPECT_EQ(handedOn[0], address);
    }
  }
}

} // namespace
