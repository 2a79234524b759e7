#pragma once

#include <webview.h>

#include <string>

// Gives every page of the window the bridge function qvDesktopOpen and then
// the link interceptor script, in that order, so the script finds the
// function; then the navigation guard. application is the application's
// origin (links/application_origin.hpp); it must outlive the window: only
// that origin's top-level documents get their calls answered. Call before the
// first navigation.
void installLinkRouting(webview_t window, const std::string &application);
