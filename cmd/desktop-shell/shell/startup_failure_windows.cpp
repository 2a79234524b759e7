#include "shell/startup_failure.hpp"

#include <windows.h>

// A WIN32-subsystem program has no console, so the words go to a message box.
// Without a window only the web engine can be missing or broken: the user is
// told which one and where Microsoft offers it, as the installer does.
void reportNoWindow() {
  MessageBoxA(nullptr,
              "VA Dorodu Dedudoz could not open its window. It needs the "
              "Microsoft Edge WebView2 Runtime, which is missing on this "
              "computer or could not start.\r\n\r\n"
              "Microsoft offers the runtime at "
              "https://developer.microsoft.com/microsoft-edge/webview2/",
              "VA Dorodu Dedudoz", MB_OK | MB_ICONERROR);
}
