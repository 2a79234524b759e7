#pragma once

#include <webkit2/webkit2.h>

// The user asked for the page again (F5, Ctrl+R): the page gets one more try
// the next time its web process ends, however soon that is.
void noteUserReload(WebKitWebView *view);
