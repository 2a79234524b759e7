#include "shell/entry.hpp"

#include <windows.h>

// A GUI program's entry: MSVC's linker looks for WinMain in a program of the
// Windows subsystem unless told otherwise, and MinGW's accepts it as well.
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return runShell(); }
