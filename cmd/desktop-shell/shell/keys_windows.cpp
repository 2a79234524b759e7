#include "shell/keys.hpp"

// WebView2's browser keys and zoom are on by default, the same set.
void installKeys(webview_t) {}
