#include "navigation_guard.hpp"

// The WebView2 objects are not reachable through the webview library's
// interface, so on Windows the page script is the only layer for now.
void installNavigationGuard(webview_t) {}
