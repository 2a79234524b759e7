// The application's origin with Windows' own IDNA: the spellings a user may
// give ZUV_SERVER name the origin WebView2 gives the page, as on Linux.
#include "links/application_origin.hpp"

#include <gtest/gtest.h>

namespace {

struct Spelling {
  const char *entry;
  const char *origin;
};

const Spelling spellings[] = {
    {"http://127.0.0.1:08080/app?desktop=1", "http://127.0.0.1:8080"},
    {"http://127.0.0.1.:8080/app", "http://127.0.0.1:8080"},
    {"http://0x7f.1:8/app", "http://127.0.0.1:8"},
    {"http://b\xc3\xbc"
     "cher.example:8080/app",
     "http://xn--bcher-kva.example:8080"},
    {"https://B\xc3\x9c"
     "CHER.Example/app",
     "https://xn--bcher-kva.example"},
    {"http://b\xc3\xbc"
     "cher\xe3\x80\x82"
     "example/app",
     "http://xn--bcher-kva.example"},
    {"http://XN--BCHER-KVA.example/app", "http://xn--bcher-kva.example"},
    {"http://exa%ffmple/app", ""},
};

TEST(ApplicationOriginOnWindows, SpelledAsTheEngineSpellsIt) {
  for (const Spelling &s : spellings) {
    EXPECT_EQ(applicationOrigin(s.entry), s.origin) << s.entry;
  }
}

} // namespace
