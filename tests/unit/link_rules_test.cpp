#include "links/link_rules.hpp"

#include "links/application_origin.hpp"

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
  const char *application;
  const char *link;
  bool leaves;
};

constexpr const char *app = "http://127.0.0.1:8080";

const Link links[] = {
    {"samePage", app, "http://127.0.0.1:8080/links.html?x", false},
    {"userInfoIsNoOrigin", app, "http://u:p@127.0.0.1:8080/", false},
    {"fragmentOnly", app, "http://127.0.0.1:8080/app#b", false},
    {"dlExact", app, "http://127.0.0.1:8080/dl?x", false},
    {"dlx", app, "http://127.0.0.1:8080/dlx/y", false},
    {"underDl", app, "http://127.0.0.1:8080/dl/a.txt", true},
    {"otherPort", app, "http://127.0.0.1:8081/app", true},
    {"otherScheme", app, "https://127.0.0.1:8080/app", true},
    {"otherHost", app, "http://localhost:8080/app", true},
    {"mailto", app, "mailto:a@b.example", true},
    {"javascript", app, "javascript:void(0)", true},
    {"opaqueApplication", "", "data:text/html,x", true},
    {"noApplication", "", "http://127.0.0.1:8080/app", true},
};

void PrintTo(const Link &l, std::ostream *os) { *os << l.name; }

class LeavesApplication : public testing::TestWithParam<Link> {};

TEST_P(LeavesApplication, AsThePageScriptJudges) {
  const Link &l = GetParam();
  EXPECT_EQ(leavesApplication(l.application, l.link), l.leaves);
}

INSTANTIATE_TEST_SUITE_P(Links, LeavesApplication, testing::ValuesIn(links),
                         [](const auto &info) { return info.param.name; });

struct Entry {
  const char *name;
  const char *entry;
  const char *origin;
};

// The entry address comes from the environment, written by hand; the
// engines serialise what they show canonically.
const Entry entries[] = {
    {"plain", "http://127.0.0.1:8080/app?desktop=1", "http://127.0.0.1:8080"},
    {"capitals", "HTTPS://App.Example/app?desktop=1", "https://app.example"},
    {"defaultPort", "https://app.example:443/x/app", "https://app.example"},
    {"defaultHttpPort", "http://app.example:80/app", "http://app.example"},
    {"otherPort", "https://app.example:80/app", "https://app.example:80"},
    {"leadingZeros", "http://h:0080/app", "http://h"},
    {"userInfo", "https://u:p@app.example/app", "https://app.example"},
    {"ipv6", "http://[::1]:8080/app", "http://[::1]:8080"},
    {"ipv6NoPort", "http://[::1]/app", "http://[::1]"},
    {"queryRightAway", "http://h?x/app", "http://h"},
    {"emptyPort", "http://h:/app", "http://h"},
    {"badPort", "http://h:8x/app", ""},
    {"hugePort", "http://h:65536/app", ""},
    // The slashes before a web address's host are skipped, however many.
    {"noHost", "http://", ""},
    {"slashesBeforeHost", "http:///app", "http://app"},
    {"portOnly", "http://:80/app", ""},
    {"data", "data:text/html,x#/app?desktop=1", ""},
    {"file", "file:///srv/app?desktop=1", ""},
    {"relative", "/app?desktop=1", ""},
};

void PrintTo(const Entry &e, std::ostream *os) { *os << e.name; }

class ApplicationOrigin : public testing::TestWithParam<Entry> {};

TEST_P(ApplicationOrigin, AsTheEnginesSerialiseIt) {
  const Entry &e = GetParam();
  EXPECT_EQ(applicationOrigin(e.entry), e.origin);
  // An origin that is none is nobody's, not even the entry's.
  EXPECT_EQ(isApplicationOrigin(applicationOrigin(e.entry), e.entry),
            *e.origin != '\0');
}

INSTANTIATE_TEST_SUITE_P(Entries, ApplicationOrigin, testing::ValuesIn(entries),
                         [](const auto &info) { return info.param.name; });

// What the engine shows is followed; mail, telephone numbers and an
// application's own scheme would only end in its page saying it cannot.
TEST(EngineShowsScheme, TheWebsAndTheEnginesOwnOnly) {
  for (const char *address :
       {"https://x.example/", "http://x.example/", "about:blank",
        "data:text/plain,x", "blob:http://x.example/1", "file:///tmp/x",
        "javascript:void(0)"}) {
    EXPECT_TRUE(engineShowsScheme(schemeOf(address))) << address;
  }
  for (const char *address :
       {"mailto:a@x.example", "tel:+4930123456", "sms:+4930123456",
        "zozozo-desktop://open", "ftp://x.example/", "no-scheme", ""}) {
    EXPECT_FALSE(engineShowsScheme(schemeOf(address))) << address;
  }
}

} // namespace
