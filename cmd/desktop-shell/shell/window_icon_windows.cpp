#include "shell/window_icon.hpp"

// The executable's icon resource is the window's.
void setWindowIcon(webview_t) {}
