/*
 * Keeps one record of the latest press and of the addresses sent during it. noteUserAction starts
 * or extends the record, and openOnce checks and fills its list. Both judge age through
 * isUnderWay.
 */
#include "links/user_action.hpp"

#include <algorithm>

void noteUserAction(UserAction &action, UserAction::Clock::time_point now,
                    bool application, bool continues) {
  // Tested before the time is overwritten below: a continuing press 6 s after the last one comes
  // too late and clears the list.
  if (!continues || !isUnderWay(action, now)) {
    action.sent.clear();
  }
  action.seen = true;
  action.at = now;
  action.application = application;
}

bool isUnderWay(const UserAction &action, UserAction::Clock::time_point now) {
  // A press exactly 5 s old no longer counts.
  return action.seen && now >= action.at && now - action.at < userActionSpan;
}

bool isApplicationAction(const UserAction &action,
                         UserAction::Clock::time_point now) {
  return action.application && isUnderWay(action, now);
}

bool wentOut(const UserAction &action, std::string_view address,
             UserAction::Clock::time_point now) {
  return isUnderWay(action, now) &&
         std::find(action.sent.begin(), action.sent.end(), address) !=
             action.sent.end();
}

void openOnce(UserAction &action, std::string_view address,
              UserAction::Clock::time_point now,
              const std::function<void(std::string_view)> &open) {
  if (wentOut(action, address, now)) {
    return;
  }
  // Outside an action nothing is remembered, so repeated calls each open the address.
  if (isUnderWay(action, now)) {
    action.sent.emplace_back(address);
  }
  open(address);
}
