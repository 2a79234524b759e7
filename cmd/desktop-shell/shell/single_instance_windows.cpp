#include "shell/single_instance.hpp"

OneWindow claimOneWindow() { return {}; }

void presentOnLaterStarts(const OneWindow &, webview_t) {}
