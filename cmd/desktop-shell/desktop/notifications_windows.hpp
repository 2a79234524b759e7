#pragma once

#include <WebView2.h>
#include <windows.h>

#include <string>

// The application's notifications shown by the program itself, as a balloon
// of its icon in the notification area: WebView2 tells the program of a click
// only on a notification it shows itself. A click brings the window to the
// front; another origin's notification is shown by no one.
void showOwnNotifications(ICoreWebView2 *webview, HWND window,
                          const std::string &application);
