#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

// A window the user opened with a page's script, for the engine's "create"
// signal: a real window for the page, never shown. The first address it is
// sent to other than a blank page, at once or later by the page's script,
// goes to sendOut, and the window then closes. Owned by the opener's view,
// and released with it at the latest.
GtkWidget *
openBlankWindow(WebKitWebView *opener,
                std::function<void(const std::string &address)> sendOut);
