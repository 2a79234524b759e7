#pragma once

#include <webview.h>

// The keys people use in a browser, alike on both platforms: F5 and Ctrl+R
// reload (with Shift, from the network), Ctrl+plus, minus and 0 and Ctrl+wheel
// zoom in steps, Alt+Left/Right, the mouse's and the keyboard's back and
// forward walk the history, Ctrl+F finds in the page, Ctrl+P prints. A key
// the page takes itself (its keydown's default prevented) stays the page's.
void installKeys(webview_t window);
