/*
 * Does nothing on Windows: no close handling is installed here.
 */
#include "shell/close.hpp"

void askPageBeforeClose(webview_t) {}
