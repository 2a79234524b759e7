#pragma once

#include <webkit2/webkit2.h>

// A small bar over the page's top right corner: typing finds, Enter and
// Shift+Enter go to the next and previous match, Escape closes it. Made on
// first use; returns its popover, which holds the keyboard while open.
GtkWidget *openFindBar(WebKitWebView *view);
