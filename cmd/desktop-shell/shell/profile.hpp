#pragma once

#include <webview.h>

// The engine's profile keeps the user signed in between runs: persistent
// cookies in the engine's data folder, readable by the user alone; session
// cookies for the session only. WebView2 does this on its own. Call before the
// first navigation.
void keepProfile(webview_t window);
