/*
 * Checks how the entry address is built from an override and a default server. Each table row runs
 * as its own parameterized test, with both values passed in; a last test has resolveServerBase
 * take them from ZUV_SERVER and the built-in default instead.
 */
#include "shell/server_address.hpp"

#include <gtest/gtest.h>

namespace {

struct Case {
  const char *name;
  const char *override; // nullptr: ZUV_SERVER unset
  const char *fallback;
  const char *entry;
};

// Slashes are dropped only from the end, and /app?desktop=1 is then appended as plain text: a
// space or a query stays in front of it, and "///" shrinks to nothing without falling back to the
// default.
const Case cases[] = {
    {"unset", nullptr, "https://app.example",
     "https://app.example/app?desktop=1"},
    {"empty", "", "https://app.example", "https://app.example/app?desktop=1"},
    {"defaultTrimmed", nullptr, "https://app.example//",
     "https://app.example/app?desktop=1"},
    {"oneSlash", "http://localhost/", "https://app.example",
     "http://localhost/app?desktop=1"},
    {"threeSlashes", "http://localhost:8080///", "https://app.example",
     "http://localhost:8080/app?desktop=1"},
    {"path", "http://localhost/base", "https://app.example",
     "http://localhost/base/app?desktop=1"},
    {"onlySlashes", "///", "https://app.example", "/app?desktop=1"},
    {"trailingSpace", "http://localhost ", "https://app.example",
     "http://localhost /app?desktop=1"},
    {"query", "http://localhost/?x=1", "https://app.example",
     "http://localhost/?x=1/app?desktop=1"},
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class EntryAddress : public testing::TestWithParam<Case> {};

TEST_P(EntryAddress, FromOverrideOrDefault) {
  const Case &c = GetParam();
  EXPECT_EQ(entryAddress(resolveServerBase(c.override, c.fallback)), c.entry);
}

// GoogleTest accepts only letters, digits and underscores here, so each case needs a unique name
// of that kind.
INSTANTIATE_TEST_SUITE_P(Cases, EntryAddress, testing::ValuesIn(cases),
                         [](const auto &info) { return info.param.name; });

#ifdef _WIN32
// The Windows C runtime has no setenv; its own call takes "" as "remove",
// which the program reads the same as empty.
int setenv(const char *name, const char *value, int) {
  return _putenv_s(name, value);
}
void unsetenv(const char *name) { _putenv_s(name, ""); }
#endif

TEST(EntryAddress, ReadsZuvServerFromTheEnvironment) {
  ASSERT_EQ(setenv("ZUV_SERVER", "http://127.0.0.1:9/x//", 1), 0);
  EXPECT_EQ(entryAddress(resolveServerBase()),
            "http://127.0.0.1:9/x/app?desktop=1");
  ASSERT_EQ(setenv("ZUV_SERVER", "", 1), 0);
  EXPECT_EQ(resolveServerBase(), BUILT_DEFAULT_SERVER);
  unsetenv("ZUV_SERVER");
}

} // namespace
