#pragma once

#include <webview.h>

// The window's icon: on Linux the one the package installs, by name, or the
// built-in image where none is installed; on Windows the program's resource
// gives it. Looked up once the first page has loaded, or failed to.
void setWindowIcon(webview_t window);
