/*
 * Checks how a page's call is decoded and answered, using tables of requests and of call ids. Each
 * row of a table runs as its own test, with a recording opener in place of a real one, so nothing
 * is launched. The request table goes straight to answerOpenCall; the id table goes through
 * isCallSequenceNumber and answerBridgeCall, which gives no reply at all for an id it refuses. Two
 * single tests cover an opener that throws and a good id with bad arguments.
 */
#include "links/bridge.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

constexpr const char *mismatch = "function arguments mismatch";
// Shared start of the reader's syntax errors; a row appends the rest from the column on.
constexpr const char *parseError =
    "[json.exception.parse_error.101] parse error at line 1, ";

// One request and its outcome. An opened that holds empty text still means resolved, as for
// [null]; only nullopt means rejected, and then message is compared.
struct Case {
  const char *name;
  std::string request;
  // Resolved with null when set: what the opener received.
  std::optional<std::string> opened;
  // Rejected otherwise: the message as the page receives it.
  std::string message = {};
};

// Columns count bytes from 1: the unclosed row has 13 bytes, so its input ends at column 14. The
// wording is the JSON library's own, so a release that rewords its errors breaks these rows.
const Case cases[] = {
    {"https", R"(["https://www.example.org/a?b=1#c"])",
     "https://www.example.org/a?b=1#c"},
    // The opener decides what it ignores; the decoding hands text on as is.
    {"ftp", R"(["ftp://127.0.0.1/x"])", "ftp://127.0.0.1/x"},
    {"null", "[null]", ""},
    {"emptyText", R"([""])", ""},
    {"spaces", " [ \"mailto:a@b.example\" ]\n", "mailto:a@b.example"},
    {"escapes", R"(["https://x/\"\\\n\u0000\/"])", "https://x/\"\\\n\0/"s},
    {"unicode", R"(["https://x/\u20ac\ud83d\ude00"])",
     "https://x/\xe2\x82\xac\xf0\x9f\x98\x80"},
    {"utf8", "[\"https://x/\xe2\x82\xac\"]", "https://x/\xe2\x82\xac"},

    {"noArgument", "[]", std::nullopt, mismatch},
    {"twoArguments", R"(["https://x/","https://y/"])", std::nullopt, mismatch},
    {"twoNulls", "[null,null]", std::nullopt, mismatch},
    {"number", "[42]", std::nullopt,
     "[json.exception.type_error.302] type must be string, but is number"},
    {"object", R"([{"href":"https://x/"}])", std::nullopt,
     "[json.exception.type_error.302] type must be string, but is object"},
    {"array", R"([["https://x/"]])", std::nullopt,
     "[json.exception.type_error.302] type must be string, but is array"},
    {"boolean", "[true]", std::nullopt,
     "[json.exception.type_error.302] type must be string, but is boolean"},
    {"notAnArray", R"({"0":"https://x/"})", std::nullopt,
     "[json.exception.type_error.302] type must be array, but is object"},
    {"bareString", R"("https://x/")", std::nullopt,
     "[json.exception.type_error.302] type must be array, but is string"},
    {"empty", "", std::nullopt,
     std::string(parseError) +
         "column 1: syntax error while parsing value - unexpected end of "
         "input; expected '[', '{', or a literal"},
    {"unclosed", R"(["https://x/")", std::nullopt,
     std::string(parseError) +
         "column 14: syntax error while parsing array - unexpected end of "
         "input; expected ']'"},
    {"trailingText", R"(["https://x/"] x)", std::nullopt,
     std::string(parseError) +
         "column 16: syntax error while parsing value - invalid literal; last "
         "read: '\"https://x/\"] x'; expected end of input"},
    // The reader quotes the request in its message: quotes, backslashes,
    // control characters and broken UTF-8 must still reach the page intact.
    {"controlCharacter", "[\"a\x01\"]", std::nullopt,
     std::string(parseError) +
         "column 4: syntax error while parsing value - invalid string: "
         "control character U+0001 (SOH) must be escaped to \\u0001; last "
         "read: '\"a<U+0001>'"},
    {"brokenUtf8", "[\"\xff\"]", std::nullopt,
     std::string(parseError) +
         "column 3: syntax error while parsing value - invalid string: "
         "ill-formed UTF-8 byte; last read: '\"\xef\xbf\xbd'"},
    {"loneSurrogate", R"(["\ud800"])", std::nullopt,
     std::string(parseError) +
         "column 9: syntax error while parsing value - invalid string: "
         "surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF; last "
         "read: '\"\\ud800\"'"},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class OpenCall : public testing::TestWithParam<Case> {};

TEST_P(OpenCall, SettlesAndOpensAsDecoded) {
  const Case &c = GetParam();
  std::vector<std::string> opened;
  // The recorder copies each view into a string, as the text is examined after the call has
  // returned.
  const BridgeReply reply = answerOpenCall(
      c.request, [&](std::string_view url) { opened.emplace_back(url); });

  if (c.opened) {
    EXPECT_EQ(reply.status, 0);
    EXPECT_EQ(reply.result, "null");
    // Comparing whole vectors checks the number of opener calls along with the text.
    EXPECT_EQ(opened, std::vector<std::string>{*c.opened});
    return;
  }
  EXPECT_NE(reply.status, 0);
  EXPECT_TRUE(opened.empty());
  // The library escapes the result again byte by byte, which only plain
  // ASCII survives unharmed.
  for (const char ch : reply.result) {
    // Where char is signed, bytes from 0x80 up are negative and fail the first comparison; where
    // it is unsigned they fail the second.
    EXPECT_TRUE(ch >= 0x20 && ch < 0x7f) << "byte " << int(ch);
  }
  const auto message = nlohmann::json::parse(reply.result);
  // Stops here on any other type, because get would throw on it.
  ASSERT_TRUE(message.is_string()) << reply.result;
  EXPECT_EQ(message.get<std::string>(), c.message);
}

// The row's name ends the test's name, so it must be unique in the table and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Requests, OpenCall, testing::ValuesIn(cases),
                         [](const auto &info) { return info.param.name; });

// An exception from the opener neither escapes nor turns into a rejection: the page gets the same
// null as after a success.
TEST(OpenCall, ResolvesWhateverTheOpenerDid) {
  const BridgeReply reply =
      answerOpenCall(R"(["https://x/"])", [](std::string_view) {
        throw std::runtime_error("handler exploded");
      });
  EXPECT_EQ(reply.status, 0);
  EXPECT_EQ(reply.result, "null");
}

struct IdCase {
  const char *name;
  // A std::string, so that the nul row keeps its embedded zero byte.
  std::string id;
  bool answered;
};

// The stub counts its calls from 1 and posts the count as a JSON number; the
// library reads back its digits. Anything else was written by hand.
const IdCase idCases[] = {
    {"one", "1", true},
    {"nine", "9", true},
    {"ten", "10", true},
    {"large", "4294967296", true},
    {"longestExactInteger", "9007199254740991", true},
    {"sixteenNines", "9999999999999999", true},

    {"empty", "", false},
    {"zero", "0", false},
    {"leadingZero", "01", false},
    {"plus", "+1", false},
    {"minus", "-1", false},
    {"leadingSpace", " 1", false},
    {"trailingSpace", "1 ", false},
    {"innerSpace", "1 2", false},
    {"newline", "1\n", false},
    {"nul", "1\0"s, false},
    {"fraction", "1.5", false},
    {"exponent", "1e3", false},
    {"hex", "0x1", false},
    {"doubleQuote", "1\"", false},
    {"singleQuote", "1'", false},
    {"closesTheString", "1\";fetch('/stolen?'+document.cookie);//", false},
    {"backslash", "1\\", false},
    {"scriptTag", "</script>", false},
    {"fullwidthDigit", "\xef\xbc\x91", false},
    {"arabicIndicDigit", "\xd9\xa1", false},
    {"seventeenDigits", "10000000000000000", false},
    {"veryLong", std::string(100000, '7'), false},
    {"word", "r1", false},
};

void PrintTo(const IdCase &c, std::ostream *os) { *os << c.name; }

class CallId : public testing::TestWithParam<IdCase> {};

TEST_P(CallId, OnlyTheStubsIdsAreAnswered) {
  const IdCase &c = GetParam();
  // Length sets the upper limit, not exactness: sixteen nines exceed 9007199254740991 and pass,
  // while seventeen digits are refused.
  EXPECT_EQ(isCallSequenceNumber(c.id), c.answered);

  std::vector<std::string> opened;
  const auto reply =
      answerBridgeCall(c.id, R"(["https://x.example/"])",
                       [&](std::string_view url) { opened.emplace_back(url); });
  EXPECT_EQ(reply.has_value(), c.answered);
  // A refused id must also leave the opener untouched, although the argument list here is valid.
  EXPECT_EQ(opened.size(), c.answered ? 1u : 0u);
  if (reply) {
    EXPECT_EQ(reply->status, 0);
    EXPECT_EQ(reply->result, "null");
  }
}

INSTANTIATE_TEST_SUITE_P(Ids, CallId, testing::ValuesIn(idCases),
                         [](const auto &info) { return info.param.name; });

// Passing the id check does not skip the decoding: an empty list is still answered, with a
// rejection.
TEST(CallId, WellFormedIdStillRejectsBadArguments) {
  bool opened = false;
  const auto reply =
      answerBridgeCall("7", "[]", [&](std::string_view) { opened = true; });
  // Has to end the test on failure, since the next line dereferences the optional.
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->status, -1);
  EXPECT_FALSE(opened);
}

} // namespace
