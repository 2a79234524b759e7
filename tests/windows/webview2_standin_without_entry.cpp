// Stands for a damaged or foreign EmbeddedBrowserWebView.dll in the Windows
// tests: a library that loads but is not the WebView2 Runtime's.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
