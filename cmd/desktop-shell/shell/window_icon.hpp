#pragma once

#include <webview.h>

// The window's icon: on Linux the one the package installs, by name, or the
// built-in image where none is installed; on Windows the program's resource
// gives it. Looked up once the event loop is idle, after the first
// navigation has started.
void setWindowIcon(webview_t window);
