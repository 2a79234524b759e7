// Reads a top-level window the way the tests need it, from inside Wine:
//   window_reader.exe TITLE
// finds the window with that title and prints, one per line in UTF-8,
//   class=..., process=<id>, windows=<visible top-level windows of that
//   process>, then text=... for each static control with text and
//   button=<text> <left> <top> <right> <bottom> (screen pixels) for each
//   button a user could press now (shown and enabled: a click on a disabled
//   one is lost, and a test would wait for what it never started); line breaks
//   and backslashes in texts escaped as \r, \n, \\; then frame=<left> <top>
//   <right> <bottom>, client=<width> <height>, work=<the work area of its
//   screen, as frame>, topmost=<0|1>, foreground=<0|1>, owner=<its owner's
//   class, empty without one> and iconic=<0|1> (minimised).
// Exit status 1 when there is no such window shown. X11 shows only the title;
// the text of a message box lives in Windows controls that only Win32 can read.

#include "console_text.hpp"

#include <windows.h>

#include <string>

namespace {

// One line per field: line breaks and backslashes are written as \r, \n, \\.
std::string escaped(const std::string &text) {
  std::string out;
  for (const char c : text) {
    out += c == '\r'   ? "\\r"
           : c == '\n' ? "\\n"
           : c == '\\' ? "\\\\"
                       : std::string(1, c);
  }
  return out;
}

std::wstring windowText(HWND window) {
  wchar_t text[4096];
  return std::wstring(text, GetWindowTextW(window, text, 4096));
}

std::wstring className(HWND window) {
  wchar_t name[256];
  return std::wstring(name, GetClassNameW(window, name, 256));
}

BOOL CALLBACK printChild(HWND child, LPARAM) {
  const std::wstring kind = className(child);
  const std::wstring text = windowText(child);
  if (_wcsicmp(kind.c_str(), L"Static") == 0 && !text.empty()) {
    print("text=" + escaped(utf8(text)));
  } else if (_wcsicmp(kind.c_str(), L"Button") == 0 && IsWindowVisible(child) &&
             IsWindowEnabled(child)) {
    RECT r{};
    GetWindowRect(child, &r);
    print("button=" + escaped(utf8(text)) + " " + std::to_string(r.left) + " " +
          std::to_string(r.top) + " " + std::to_string(r.right) + " " +
          std::to_string(r.bottom));
  }
  return TRUE;
}

std::string rectText(const RECT &r) {
  return std::to_string(r.left) + " " + std::to_string(r.top) + " " +
         std::to_string(r.right) + " " + std::to_string(r.bottom);
}

void printGeometry(HWND window) {
  RECT frame{}, client{};
  GetWindowRect(window, &frame);
  GetClientRect(window, &client);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST),
                  &monitor);
  print("frame=" + rectText(frame));
  print("client=" + std::to_string(client.right) + " " +
        std::to_string(client.bottom));
  print("work=" + rectText(monitor.rcWork));
  const bool topmost =
      (GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
  print(std::string("topmost=") + (topmost ? "1" : "0"));
  print(std::string("foreground=") +
        (GetForegroundWindow() == window ? "1" : "0"));
  wchar_t owner[256] = L"";
  if (HWND owning = GetWindow(window, GW_OWNER)) {
    GetClassNameW(owning, owner, 256);
  }
  print("owner=" + utf8(owner));
  print(std::string("iconic=") + (IsIconic(window) ? "1" : "0"));
}

struct Count {
  DWORD process;
  int windows;
};

BOOL CALLBACK countWindow(HWND window, LPARAM data) {
  auto *count = reinterpret_cast<Count *>(data);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process == count->process && IsWindowVisible(window)) {
    ++count->windows;
  }
  return TRUE;
}

} // namespace

int wmain(int argc, wchar_t **argv) {
  if (argc != 2) {
    return 2;
  }
  // Screen pixels, as the program under test sees them at any DPI.
  SetProcessDPIAware();
  HWND window = FindWindowW(nullptr, argv[1]);
  // One made but not yet shown (a message box between its creation and its
  // first paint) is not there for the user yet, nor are its buttons.
  if (window == nullptr || !IsWindowVisible(window)) {
    return 1;
  }
  Count count{0, 0};
  GetWindowThreadProcessId(window, &count.process);
  EnumWindows(countWindow, reinterpret_cast<LPARAM>(&count));
  print("class=" + utf8(className(window)));
  print("process=" + std::to_string(count.process));
  print("windows=" + std::to_string(count.windows));
  EnumChildWindows(window, printChild, 0);
  printGeometry(window);
  return 0;
}
