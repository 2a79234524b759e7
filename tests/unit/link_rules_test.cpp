#include "links/link_rules.hpp"

#include "links/opener.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

namespace {

struct Address {
  std::string name;
  std::string serialised;
  std::string handedOn;
};

// The address table that the link cases also run in both engines: what the
// engine made of a link, and what the shell hands on.
std::vector<Address> addressTable() {
  std::ifstream file(LINK_CASES);
  const auto table = nlohmann::json::parse(file);
  std::vector<Address> addresses;
  for (const auto &entry : table.at("addresses")) {
    std::string name = entry.at("id");
    std::replace(name.begin(), name.end(), '-', '_');
    addresses.push_back({name, entry.at("serialised"), entry.at("url")});
  }
  return addresses;
}

void PrintTo(const Address &a, std::ostream *os) { *os << a.name; }

class AddressTable : public testing::TestWithParam<Address> {};

TEST_P(AddressTable, HandedOnAsRfc3986AllowsAndAccepted) {
  const Address &a = GetParam();
  // Refused as the engine serialised it, unless there was nothing to mend.
  EXPECT_EQ(isExternalAddress(a.serialised), a.serialised == a.handedOn);
  EXPECT_EQ(rfc3986Address(a.serialised), a.handedOn);
  EXPECT_TRUE(isExternalAddress(a.handedOn));
  // Nothing left to mend.
  EXPECT_EQ(rfc3986Address(a.handedOn), a.handedOn);
}

INSTANTIATE_TEST_SUITE_P(Table, AddressTable, testing::ValuesIn(addressTable()),
                         [](const auto &info) { return info.param.name; });

TEST(Rfc3986Address, ValidAddressesStayByteForByte) {
  for (const char *address : {
           "https://www.example.org/"
           "a;b?bridge=text&q='x'(y)*!$,+~%20%E2%82%AC#f:@/?",
           "http://user:pa%41ss@127.0.0.1:8080/p/%7e?q=%2f#%23",
           "mailto:support@zozozo.example?subject=case%20mailto",
           "https://[::1]:8443/",
           "data:text/plain,case%3Ddownload-data",
       }) {
    EXPECT_EQ(rfc3986Address(address), address);
  }
}

TEST(Rfc3986Address, EncodesWhatStandsWhereItIsNotAllowed) {
  // Non-ASCII text as UTF-8; a "?" is fine in a query or fragment only, and
  // in a path only the engine could have put one there.
  EXPECT_EQ(rfc3986Address("https://h/\xe2\x82\xac?\xc3\xa9#\"x\""),
            "https://h/%E2%82%AC?%C3%A9#%22x%22");
  EXPECT_EQ(rfc3986Address("https://h/a?b?c#d?e#f"), "https://h/a?b?c#d?e%23f");
  EXPECT_EQ(rfc3986Address("https://u%@h/%"), "https://u%25@h/%25");
  EXPECT_EQ(rfc3986Address("https://h/%4"), "https://h/%254");
  EXPECT_EQ(rfc3986Address("mailto:a b@c"), "mailto:a%20b@c");
}

struct Link {
  const char *name;
  const char *page;
  const char *link;
  bool leaves;
};

const Link links[] = {
    {"samePage", "http://127.0.0.1:8080/app?desktop=1",
     "http://127.0.0.1:8080/links.html?x", false},
    {"userInfoIsNoOrigin", "http://127.0.0.1:8080/app",
     "http://u:p@127.0.0.1:8080/", false},
    {"fragmentOnly", "http://127.0.0.1:8080/app#a",
     "http://127.0.0.1:8080/app#b", false},
    {"dlExact", "http://127.0.0.1:8080/app", "http://127.0.0.1:8080/dl?x",
     false},
    {"dlx", "http://127.0.0.1:8080/app", "http://127.0.0.1:8080/dlx/y", false},
    {"underDl", "http://127.0.0.1:8080/app", "http://127.0.0.1:8080/dl/a.txt",
     true},
    {"otherPort", "http://127.0.0.1:8080/app", "http://127.0.0.1:8081/app",
     true},
    {"otherScheme", "http://127.0.0.1:8080/app", "https://127.0.0.1:8080/app",
     true},
    {"otherHost", "http://127.0.0.1:8080/app", "http://localhost:8080/app",
     true},
    {"mailto", "http://127.0.0.1:8080/app", "mailto:a@b.example", true},
    {"javascript", "http://127.0.0.1:8080/app", "javascript:void(0)", true},
    {"opaquePage", "data:text/html,x", "data:text/html,x", true},
    {"blankPage", "about:blank", "about:blank", true},
    {"noPage", "", "http://127.0.0.1:8080/app", true},
};

void PrintTo(const Link &l, std::ostream *os) { *os << l.name; }

class LeavesApplication : public testing::TestWithParam<Link> {};

TEST_P(LeavesApplication, AsThePageScriptJudges) {
  const Link &l = GetParam();
  EXPECT_EQ(leavesApplication(l.page, l.link), l.leaves);
}

INSTANTIATE_TEST_SUITE_P(Links, LeavesApplication, testing::ValuesIn(links),
                         [](const auto &info) { return info.param.name; });

} // namespace
