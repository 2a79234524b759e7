#include "startup_failure.hpp"

#include <windows.h>

// A WIN32-subsystem program has no console, so the words go to a message box.
void reportNoWindow() {
  MessageBoxA(nullptr, noWindowMessage, "VA Dorodu Dedudoz",
              MB_OK | MB_ICONERROR);
}
