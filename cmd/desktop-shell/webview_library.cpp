// The webview library's definitions, compiled once: every other file sees the
// header's declarations only (the build defines WEBVIEW_HEADER for them).
#include <webview.h>
