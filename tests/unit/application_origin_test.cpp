#include "links/application_origin.hpp"

#include "engine_origin.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct Spelling {
  const char *name;
  const char *entry;
  const char *origin;
};

// ZUV_SERVER as a user may write it, with the entry suffix; the origin is
// what the engine gives the page it loads there, and empty where it loads no
// web page at all.
const Spelling spellings[] = {
    {"portLeadingZero", "http://127.0.0.1:08080/app?desktop=1",
     "http://127.0.0.1:8080"},
    {"portManyZeros", "http://h:0000000000000080/app", "http://h"},
    {"ipv4TrailingDot", "http://127.0.0.1.:8080/app", "http://127.0.0.1:8080"},
    {"domainTrailingDot", "http://localhost.:8080/app",
     "http://localhost.:8080"},
    {"capitalsTrailingDot", "http://LocalHost.:8080/app",
     "http://localhost.:8080"},
    {"idn", "http://bücher.example:8080/app",
     "http://xn--bcher-kva.example:8080"},
    {"idnCapitals", "https://BÜCHER.Example/app",
     "https://xn--bcher-kva.example"},
    {"idnTrailingDot", "http://bücher.example./app",
     "http://xn--bcher-kva.example."},
    {"idnSharpS", "http://faß.de/app", "http://xn--fa-hia.de"},
    {"idnEmoji", "http://💩.la/app", "http://xn--ls8h.la"},
    {"idnLeadingHyphen", "http://-ü.example/app", "http://xn----eha.example"},
    {"idnFullStops", "http://bücher。example/app",
     "http://xn--bcher-kva.example"},
    {"punycodeCapitals", "http://XN--BCHER-KVA.example/app",
     "http://xn--bcher-kva.example"},
    {"punycodeBroken", "http://xn--a.example/app", ""},
    {"joinerAlone", "http://\u200d.example/app", ""},
    {"fullwidthIpv4", "http://１２７．０．０．１:8/app", "http://127.0.0.1:8"},
    {"hexIpv4", "http://0x7f.1:8/app", "http://127.0.0.1:8"},
    {"octalIpv4", "http://0300.0250.0.1/app", "http://192.168.0.1"},
    {"oneNumberIpv4", "http://2130706433/app", "http://127.0.0.1"},
    {"ipv4PartTooBig", "http://256.0.0.1/app", ""},
    {"ipv4FiveParts", "http://1.2.3.4.5/app", ""},
    {"endsInNumber", "http://a.b.1/app", ""},
    {"percentIpv4", "http://%31%32%37.0.0.1:8/app", "http://127.0.0.1:8"},
    {"percentLetter", "http://ex%41mple.com/app", "http://example.com"},
    {"percentNul", "http://exa%00mple/app", ""},
    {"percentPercent", "http://exa%25mple/app", ""},
    {"percentInvalidUtf8", "http://exa%ffmple/app", ""},
    {"forbiddenCaret", "http://exa^mple/app", ""},
    {"space", "http://ex ample/app", ""},
    {"underscore", "http://a_b.example/app", "http://a_b.example"},
    {"emptyLabels", "http://a..b/app", "http://a..b"},
    {"ipv6Long", "http://[0:0:0:0:0:0:0:1]:08/app", "http://[::1]:8"},
    {"ipv6Capitals", "http://[FE80::A]/app", "http://[fe80::a]"},
    {"ipv6Ipv4", "http://[::ffff:127.0.0.1]/app", "http://[::ffff:7f00:1]"},
    {"ipv6FirstLongestRun", "http://[1:0:0:2:0:0:0:3]/app",
     "http://[1:0:0:2::3]"},
    {"ipv6TrailingColon", "http://[f::fff:]:8/app", "http://[f::fff]:8"},
    {"ipv6TrailingColonNoCompression", "http://[1:2:3:4:5:6:7:]/app", ""},
    {"ipv6Ipv4SixthWithCompression", "http://[1:2::3:4:127.0.0.1]/app", ""},
    {"ipv6Ipv4SixthAfterLeadingCompression", "http://[::1:2:3:4:127.0.0.1]/app",
     ""},
    {"ipv6Ipv4FifthWithCompression", "http://[8:f::1ff:8.0.0.0]/app",
     "http://[8:f::1ff:800:0]"},
    {"ipv6Ipv4SeventhWithCompression", "http://[1:2:3:4:5::127.0.0.1]/app",
     "http://[1:2:3:4:5:0:7f00:1]"},
    {"ipv6Unclosed", "http://[::1/app", ""},
    {"ipv6TwoCompressions", "http://[1::2::3]/app", ""},
    {"ipv6Ipv4LeadingZero", "http://[::1.02.3.4]/app", ""},
    {"noSlashes", "http:127.0.0.1:8/app", "http://127.0.0.1:8"},
    {"backslashes", "http:\\\\127.0.0.1:8\\app", "http://127.0.0.1:8"},
    {"threeSlashes", "http:///127.0.0.1:8/app", "http://127.0.0.1:8"},
    {"userInfoWithAt", "http://a@b@127.0.0.1:8/app", "http://127.0.0.1:8"},
    {"userInfoNoHost", "http://a@/app", ""},
    {"tabsAndNewlines", "ht\ttp://127.\n0.0.1:8\r/app", "http://127.0.0.1:8"},
    {"spacesAround", " \x01http://127.0.0.1:8/app \x1f", "http://127.0.0.1:8"},
    {"spaceBeforeSuffix", "http://127.0.0.1:8 /app", ""},
    {"portHuge", "http://h:99999999999999999999/app", ""},
    {"portDefaultHttps", "https://h:0443/app", "https://h"},
    {"portOtherSchemesDefault", "https://h:80/app", "https://h:80"},
    {"invalidUtf8InPath", "http://h/\xff/app", ""},
    {"nothingAfterSlashes", "https:////", ""},
    {"portWithoutHost", "http://:80/app", ""},
    {"ftp", "ftp://h/app", ""},
    {"data", "data:text/html,x#/app?desktop=1", ""},
    {"onlySlashes", "/app?desktop=1", ""},
};

void PrintTo(const Spelling &s, std::ostream *os) { *os << s.name; }

class Spellings : public testing::TestWithParam<Spelling> {};

TEST_P(Spellings, TheOriginIsTheEnginesOne) {
  const Spelling &s = GetParam();
  EXPECT_EQ(applicationOrigin(s.entry), s.origin);
  EXPECT_EQ(engineOrigin(s.entry), s.origin) << "the table is the engine's";
  // What the engine shows of the application is the application: its
  // serialised addresses compare equal to the origin.
  if (*s.origin != '\0') {
    EXPECT_TRUE(isApplicationOrigin(s.origin, std::string(s.origin) + "/x?y"));
    EXPECT_EQ(applicationOrigin(s.origin), s.origin);
  }
}

INSTANTIATE_TEST_SUITE_P(Hostile, Spellings, testing::ValuesIn(spellings),
                         [](const auto &info) { return info.param.name; });

// Where WebKit refuses what the URL Standard allows, the parse keeps to the
// standard: the engine loads no page there, so no page of that origin is
// ever shown.
TEST(EngineRefusesOnly, TheStandardsOriginStays) {
  const char *entry = "http://33333333330x1/app";
  EXPECT_EQ(applicationOrigin(entry), "http://33333333330x1");
  EXPECT_EQ(engineOrigin(entry), "");
}

} // namespace
