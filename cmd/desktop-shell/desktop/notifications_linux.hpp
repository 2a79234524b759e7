#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

// Shows the view's notifications through the session's notification service
// as plain text, cut to a bubble's length, the newest few of a burst; a click
// on one tells the page and brings the window to the front. The
// application's documents hear "show" once the service showed one and
// "error" when it did not. Call once, before the first navigation.
void showNotifications(WebKitWebView *view, GtkWindow *window,
                       const std::string &application);
