#pragma once

#include <webview.h>

// Gives every page of the window the bridge function qvDesktopOpen and then
// the link interceptor script, in that order, so the script finds the
// function. Call before the first navigation.
void installLinkRouting(webview_t window);
