#pragma once

#include <webview.h>

// The engine's profile keeps the user signed in between runs: persistent
// cookies in the engine's data folder, readable by the user alone; session
// cookies for the session only. WebView2 does this on its own. Call before the
// first navigation.
void keepProfile(webview_t window);

// What the program and the engine make of the profile and its cache is the
// user's alone, whatever umask the program was started with; the programs
// started for the user keep that one. Call first, before any thread.
void keepProfilePrivate();

// A profile or cache folder that is a symbolic link is not followed, nor
// changed where it leads: the window then keeps cookies and the rest of its
// data in memory only, as for a store the engine cannot open. Call before
// the window is created.
void refuseLinkedProfile();
