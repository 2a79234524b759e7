#pragma once

#include <webview.h>

#include <string>
#include <string_view>

// The second layer of link routing, below the page script: the web engine's
// own requests that the script cannot see. A link the user activated that
// leaves the application, a new window the user asked for, a response the
// engine would save and the context menu's link items send their address to
// openExternal instead; every other new-window request is dropped and nothing
// is saved. A navigation to mail goes to the mail client when the user
// started it, and one to a scheme the engine cannot show is never followed.
// Redirects, other script navigations, form submissions in the window and
// navigations that stay inside a frame are left alone. Links are judged
// against the application's origin (links/application_origin.hpp), never the
// page the window shows. Call before the first navigation.
void installNavigationGuard(webview_t window, const std::string &application);

// The bridge's way out: hands the address a page sent to openExternal,
// unless it already went out for the user's action under way, and tells the
// guard, which then drops the page's own request for the same address.
void openForPage(webview_t window, std::string_view address);
