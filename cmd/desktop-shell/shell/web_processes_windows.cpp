#include "shell/web_processes.hpp"

// WebView2 ends its browser process and the renderers under it once the last
// controller of its environment is closed, which the engine does as the
// window goes; the program has no process of its own to end.
void endWebProcessesWithWindow(webview_t) {}

void endLeftWebProcesses() {}
