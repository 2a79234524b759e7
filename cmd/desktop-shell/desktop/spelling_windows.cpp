#include "desktop/spelling.hpp"

// The engine checks spelling by itself, in the user's languages of Windows.
void installSpellChecking(webview_t) {}
