#include "shell/profile.hpp"

// WebView2 keeps its profile's cookies in its user data folder by itself.
void keepProfile(webview_t) {}

// The user data folder lies in the user's own application-data folder, whose
// access list is the user's already.
void keepProfilePrivate() {}

// WebView2 opens its user data folder by itself.
void refuseLinkedProfile() {}
