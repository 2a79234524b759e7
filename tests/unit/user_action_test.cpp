#include "links/user_action.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = UserAction::Clock;

const Clock::time_point start = Clock::time_point() + 1000s;

struct Opened {
  std::vector<std::string> addresses;
  void operator()(std::string_view address) { addresses.emplace_back(address); }
};

// The script's bridge call, the page's own window.open and a navigation to
// the same address, all for one click: one start.
TEST(UserAction, AnAddressGoesOutOnceForOneAction) {
  UserAction action;
  Opened opened;
  noteUserAction(action, start, true, false);
  openOnce(action, "https://b.example/", start + 10ms, std::ref(opened));
  EXPECT_TRUE(wentOut(action, "https://b.example/", start + 150ms));
  openOnce(action, "https://b.example/", start + 200ms, std::ref(opened));
  openOnce(action, "https://c.example/", start + 300ms, std::ref(opened));
  EXPECT_EQ(opened.addresses, (std::vector<std::string>{"https://b.example/",
                                                        "https://c.example/"}));
}

// The second click of a double click continues the action; a new click,
// or the end of the action's span, lets the address out again.
TEST(UserAction, ADoubleClickIsOneActionANewClickAnother) {
  UserAction action;
  Opened opened;
  noteUserAction(action, start, true, false);
  openOnce(action, "https://b.example/", start, std::ref(opened));
  noteUserAction(action, start + 300ms, true, true);
  openOnce(action, "https://b.example/", start + 310ms, std::ref(opened));
  EXPECT_EQ(opened.addresses.size(), 1u);
  noteUserAction(action, start + 2s, true, false);
  openOnce(action, "https://b.example/", start + 2s, std::ref(opened));
  EXPECT_EQ(opened.addresses.size(), 2u);
  EXPECT_FALSE(wentOut(action, "https://b.example/", start + 7s));
  openOnce(action, "https://b.example/", start + 7s, std::ref(opened));
  EXPECT_EQ(opened.addresses.size(), 3u);
}

// Nothing under way: every call goes out, and none is remembered.
TEST(UserAction, WithoutAnActionEveryCallGoesOut) {
  UserAction action;
  Opened opened;
  openOnce(action, "https://b.example/", start, std::ref(opened));
  openOnce(action, "https://b.example/", start, std::ref(opened));
  EXPECT_EQ(opened.addresses.size(), 2u);
  EXPECT_FALSE(isUnderWay(action, start));
}

TEST(UserAction, CountsAsTheUsersForFiveSecondsInTheApplicationOnly) {
  struct Case {
    bool application;
    std::chrono::milliseconds after;
    bool users;
  };
  for (const Case c : {Case{true, 0ms, true}, Case{true, 1500ms, true},
                       Case{true, 4999ms, true}, Case{true, 5s, false},
                       Case{true, 6s, false}, Case{false, 100ms, false}}) {
    UserAction action;
    noteUserAction(action, start, c.application, false);
    EXPECT_EQ(isApplicationAction(action, start + c.after), c.users)
        << c.application << " " << c.after.count();
    EXPECT_EQ(isUnderWay(action, start + c.after), c.after < 5s);
  }
  // A clock that went back counts nothing.
  UserAction action;
  noteUserAction(action, start, true, false);
  EXPECT_FALSE(isApplicationAction(action, start - 1ms));
}

} // namespace
