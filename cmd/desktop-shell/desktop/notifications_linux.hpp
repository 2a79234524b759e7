#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

// Shows the view's notifications through the session's notification service
// as plain text, cut to a bubble's length, the newest few of a burst; a click
// on one tells the page and brings the window to the front.
void showNotifications(WebKitWebView *view, GtkWindow *window);
