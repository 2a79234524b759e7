#pragma once

#include <windows.h>

// A window that only receives messages, of a class of the program's own, with
// data for its procedure in GWLP_USERDATA; null where it cannot be made.
inline HWND makeMessageWindow(const wchar_t *className, WNDPROC procedure,
                              const wchar_t *title, LONG_PTR data) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = procedure;
  wc.hInstance = instance;
  wc.lpszClassName = className;
  // The class stays registered: a second window of it needs no new one.
  RegisterClassExW(&wc);
  HWND window = CreateWindowExW(0, className, title, 0, 0, 0, 0, 0,
                                HWND_MESSAGE, nullptr, instance, nullptr);
  if (window != nullptr) {
    SetWindowLongPtrW(window, GWLP_USERDATA, data);
  }
  return window;
}
