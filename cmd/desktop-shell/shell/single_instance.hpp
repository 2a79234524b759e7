#pragma once

#include <webview.h>

#include <memory>

// One window per profile: the first start holds the application's name on
// the session bus (a per-user lock on Windows, given up as the window goes);
// a later one asks it to bring its window to the front and ends; one that
// finds it not answering in time says so and ends too. Where there is no
// session bus, or one that does not answer, each start simply runs.
struct OneWindow {
  // Another start holds the profile: this one makes no window (it asked
  // that one to show its own, or told the user it does not answer).
  bool handedOver = false;
  // What a start that hands over ends with: not 0 where the running start
  // did not answer, and the user was told so.
  int status = 0;
  // This start's hold on the name, kept for the window's life; empty where
  // nothing is held.
  std::shared_ptr<void> claim;
};

// Before the window: a start that hands over must make none. Starts a thread
// of the bus library, so call after everything that needs the process to
// itself.
OneWindow claimOneWindow();

// The window comes to the front each time a later start hands over.
void presentOnLaterStarts(const OneWindow &oneWindow, webview_t window);
