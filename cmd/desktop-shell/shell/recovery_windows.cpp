#include "shell/recovery.hpp"

void installRecovery(webview_t) {}
