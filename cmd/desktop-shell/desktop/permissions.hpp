#pragma once

#include <webview.h>

#include <string>

// What pages may use of the desktop, as a browser gives a site with the
// user's consent and no more: documents of the application's origin show
// notifications, and a click on one brings the window to the front; the
// clipboard only from a user action; every other permission is refused, or
// left to the engine's own prompt where it has one.

// Grants the application's origin its notifications where the engine takes
// grants before it has a window. Call before the window is created.
void grantNotifications(const std::string &application);

// Judges what the window's pages ask for. Call before the first navigation.
void installPermissions(webview_t window, const std::string &application);
