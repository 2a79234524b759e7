#pragma once

#include <webview.h>

// Nothing of the engine runs on after the program: a page spinning in script
// would keep its process busy for a while after the window has gone.

// The engine ends the window's page process as the window goes. Call before
// the first navigation.
void endWebProcessesWithWindow(webview_t window);

// After the window has gone: the page processes the engine started and has
// not ended within a short bound are ended by their process id. The network
// process is left to end by itself, as it does once the program has: it may
// still be writing the cookie store.
void endLeftWebProcesses();
