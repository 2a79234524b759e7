#pragma once

#include <webview.h>

// The desktop matches the window to the launcher entry by the application's
// id, the entry's name: X11's WM_CLASS (instance and class) and Wayland's
// app_id carry it. The program's name stays the engine's, which names the
// profile's folders.

// The webview library's window, titled and sized, named so before the
// compositor or window manager first sees it; null where none can be made.
webview_t createApplicationWindow(const char *title, int width, int height);
