#include "shell/startup_failure.hpp"

#include <windows.h>

// A WIN32-subsystem program has no console, so the words go to a message box.
// Without a window only the web engine can be missing or broken: the user is
// told which one and where Microsoft offers it, as the installer does. The
// program's window is gone by now, so there is no owner to keep the box in
// front: it brings itself to the foreground and, system-modal, stays above
// other windows (WS_EX_TOPMOST) until it is answered.
void reportNoWindow() {
  MessageBoxA(nullptr,
              "VA Dorodu Dedudoz could not open its window. It needs the "
              "Microsoft Edge WebView2 Runtime, which is missing on this "
              "computer or could not start.\r\n\r\n"
              "Microsoft offers the runtime at "
              "https://developer.microsoft.com/microsoft-edge/webview2/",
              "VA Dorodu Dedudoz",
              MB_OK | MB_ICONERROR | MB_SETFOREGROUND | MB_SYSTEMMODAL);
}
