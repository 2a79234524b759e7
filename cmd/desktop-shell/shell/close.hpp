#pragma once

#include <webview.h>

// A user's close asks the page first: its beforeunload runs, the engine's
// confirmation shows where the page asks for one, and the window closes only
// when the page lets it. While the question is up, another close does
// nothing; a page that has not answered a close within a few seconds is
// closed by the next one. Call before the first navigation.
void askPageBeforeClose(webview_t window);
