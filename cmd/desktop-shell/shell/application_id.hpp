#pragma once

#include <webview.h>

// The desktop matches the window to the launcher entry by the application's
// id, the entry's name: X11's WM_CLASS and Wayland's app_id carry it. The
// program's name stays the engine's, which names the profile's folders.

// Before the window is made: X11's WM_CLASS class, set as it is made.
void nameProgramClass();

// After the window is made and before it first draws: the app_id the
// compositor sees as the window maps.
void nameWindowApplication(webview_t window);
