#include "desktop/permissions.hpp"

// WebView2 takes its grants per request, with the requesting origin.
void grantNotifications(const std::string &) {}

// WebView2 asks the user itself for what a page requests, notifications
// included (patch 0005 took away the header's silent clipboard grant).
void installPermissions(webview_t, const std::string &) {}
