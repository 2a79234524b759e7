#pragma once

#include "links/user_action.hpp"

#include <webkit2/webkit2.h>

#include <string>
#include <vector>

// What the navigation guard remembers between the engine's signals for the
// one view, owned by the view.

// Where the user's click under way came from, as the click reporter tells;
// nowhere once the click's task has ended.
struct Click {
  enum From {
    nowhere,
    window,
    frameLinkToFrame,
    frameLinkToWindow
  } from = nowhere;
  // The link clicked in a frame.
  std::string link;
};

struct GuardState {
  // The application's origin.
  std::string application;
  Click click;
  UserAction action;
  // The last link the user activated and the guard let through, for the
  // download it may turn into.
  std::string userLink;
  // The address of the document the window shows, as last committed.
  std::string committed;
  // A link the user activated where no reporter saw it: in a frame where no
  // script runs. Judged when its response shows which frame it navigates.
  std::string unreported;
  // The links of the frame where no script runs under the user's last
  // press in the window, as far as the window's document knows them: those
  // that navigate the window, and those that navigate the frame.
  std::vector<std::string> frameTopLinks;
  std::vector<std::string> frameSelfLinks;
  // The user's last press was in a frame's document.
  bool pressInFrame = false;
  // A navigation the user's action started, not by a link (a script's or a
  // form's): in a document of the application's origin, or elsewhere.
  std::string windowGesture;
  std::string frameGesture;
  // The window's own next load, which the guard started.
  bool ownLoad = false;
  // What was last dragged over the window, and when it was dropped.
  std::vector<std::string> dragged;
  gint64 droppedAt = 0;
};

GuardState &guardStateOf(gpointer view);

// Drops navigate nothing: what the page does not take is dropped.
void installDropGuard(WebKitWebView *view);
// True, once, for a navigation to what was dropped on the window.
bool isDropNavigation(GuardState &state, const std::string &address);

// Print, authentication, file, colour and script dialogs only for the
// application.
void installDialogGuard(WebKitWebView *view);
