#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The user's latest action in the window, begun by a press of a mouse button
// or a key, and what went out to the desktop for it. The page script, the
// guard and the page's own window.open or later navigation to the same
// address all stand for the one thing the user did: within one action an
// address goes out once.
struct UserAction {
  using Clock = std::chrono::steady_clock;
  bool seen = false;
  Clock::time_point at{};
  // In a document of the application's origin.
  bool application = false;
  std::vector<std::string> sent;
};

// How long a press counts as the user's action, as Chromium counts it.
inline constexpr std::chrono::seconds userActionSpan{5};

// A press of a mouse button or a key. The later presses of a double click
// continue the action the first one began.
void noteUserAction(UserAction &action, UserAction::Clock::time_point now,
                    bool application, bool continues);

// True while an action is under way, in whatever document.
bool isUnderWay(const UserAction &action, UserAction::Clock::time_point now);

// True while an action in a document of the application is under way: what
// the page then asks for counts as the user's.
bool isApplicationAction(const UserAction &action,
                         UserAction::Clock::time_point now);

// True when the address already went out for the action under way.
bool wentOut(const UserAction &action, std::string_view address,
             UserAction::Clock::time_point now);

// Hands the address to open unless it already went out for the action under
// way, and remembers it for the rest of the action.
void openOnce(UserAction &action, std::string_view address,
              UserAction::Clock::time_point now,
              const std::function<void(std::string_view)> &open);
