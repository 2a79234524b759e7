#include "shell/profile.hpp"

// WebView2 keeps its profile's cookies in its user data folder by itself.
void keepProfile(webview_t) {}
