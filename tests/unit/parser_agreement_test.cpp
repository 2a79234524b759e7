// The Linux and the Windows build parse addresses with different libraries;
// on every address the tests know, both must find the same scheme, so that
// both builds hand on the same texts.

#include "hostile_corpus.hpp"
#include "opener_cases.hpp"
#include "parser_agreement.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace {

TEST(ParserAgreement, OnTheOpenerTable) {
  for (const openerCases::Case &c : openerCases::cases) {
    EXPECT_EQ(judgeParsers(c.text), Agreement::sameScheme) << c.name;
  }
}

TEST(ParserAgreement, OnTheHostileCorpus) {
  const auto corpus = loadHostileCorpus(HOSTILE_CORPUS);
  ASSERT_FALSE(corpus.empty());
  for (const HostileText &t : corpus) {
    EXPECT_EQ(judgeParsers(t.text), Agreement::sameScheme) << t.name;
  }
}

// Where Boost.URL 1.81 strays from the grammar (see uri_scheme_boost.cpp),
// so that the fuzz run's allowance covers exactly these.
TEST(ParserAgreement, KnownDifferences) {
  const struct {
    std::string_view text;
    Agreement expected;
  } cases[] = {
      // A path right after an authority without "/": both refuse.
      {"https://x.example:443abc/", Agreement::sameScheme},
      {"https://u@x.example@evil.example/", Agreement::sameScheme},
      {"mailto://x.example:a", Agreement::sameScheme},
      {"//1.2.3.4x:/", Agreement::sameVerdict},
      {"https://1.2.3.4v1.1", Agreement::windowsStricter},
      {"http://[V1.x]/", Agreement::windowsStricter},
      {"http://[v1.x]/", Agreement::sameScheme},
      // Boost.URL's assertion, switched off in uri_scheme_boost.cpp.
      {"mailto:?", Agreement::sameScheme},
      {"https:#", Agreement::sameScheme},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(judgeParsers(c.text), c.expected) << c.text;
  }
}

} // namespace
