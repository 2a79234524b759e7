// The notification area as the tests see it, from inside Wine:
//   notification_area.exe balloon SECONDS
//     waits up to SECONDS for a balloon shown on the screen (a visible
//     tooltip window of the balloon style, whichever process shows it: Wine's
//     explorer for the notification area) and prints balloon=<its text>, one
//     line per balloon in UTF-8; exit status 1 when none shows;
//   notification_area.exe send CLASS MESSAGE EVENT
//     sends the icon's callback MESSAGE with EVENT (an NIN_* value) to the
//     window of CLASS (message-only or top-level), as the shell sends it for
//     an icon of
//     NOTIFYICON_VERSION_4 (the event in the low word of lParam, the icon's
//     id, 1, in the high word), after letting that window's process take the
//     foreground, as the user's click on the balloon lets it;
//   notification_area.exe icon CLASS
//     prints icon=1 while the notification area holds the icon (id 1) of the
//     window of CLASS, icon=0 when it does not;
//   notification_area.exe restart CLASS
//     does what a restart of the shell (Explorer) does to that icon: the new
//     notification area has none of the old one's icons, and "broadcasts
//     [TaskbarCreated] to all top-level windows";
//   notification_area.exe minimise TITLE
//     minimises the window of that title, as the user's click on its
//     minimise button does, before the balloon's click that restores it.
// A balloon's text lives in the other process: the tooltip is asked for it
// with a buffer in that process's memory.

#include "console_text.hpp"

#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>

#include <string>
#include <vector>

namespace {

// The text of the balloon's one tool, read through its process's memory.
std::wstring balloonText(HWND balloon) {
  DWORD process = 0;
  GetWindowThreadProcessId(balloon, &process);
  HANDLE owner =
      OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE,
                  FALSE, process);
  if (owner == nullptr) {
    return {};
  }
  constexpr std::size_t textOffset = 1024, textChars = 1024;
  auto *remote = static_cast<char *>(
      VirtualAllocEx(owner, nullptr, textOffset + textChars * sizeof(wchar_t),
                     MEM_COMMIT, PAGE_READWRITE));
  std::wstring text;
  TTTOOLINFOW tool{};
  tool.cbSize = sizeof(tool);
  if (remote != nullptr &&
      WriteProcessMemory(owner, remote, &tool, sizeof(tool), nullptr) &&
      SendMessageW(balloon, TTM_ENUMTOOLSW, 0,
                   reinterpret_cast<LPARAM>(remote)) &&
      ReadProcessMemory(owner, remote, &tool, sizeof(tool), nullptr)) {
    tool.lpszText = reinterpret_cast<wchar_t *>(remote + textOffset);
    std::vector<wchar_t> buffer(textChars, L'\0');
    if (WriteProcessMemory(owner, remote, &tool, sizeof(tool), nullptr) &&
        WriteProcessMemory(owner, remote + textOffset, buffer.data(),
                           sizeof(wchar_t), nullptr)) {
      SendMessageW(balloon, TTM_GETTEXTW, textChars,
                   reinterpret_cast<LPARAM>(remote));
      ReadProcessMemory(owner, remote + textOffset, buffer.data(),
                        (textChars - 1) * sizeof(wchar_t), nullptr);
      text = buffer.data();
    }
  }
  if (remote != nullptr) {
    VirtualFreeEx(owner, remote, 0, MEM_RELEASE);
  }
  CloseHandle(owner);
  return text;
}

BOOL CALLBACK collectBalloon(HWND window, LPARAM found) {
  wchar_t kind[64];
  GetClassNameW(window, kind, 64);
  if (_wcsicmp(kind, TOOLTIPS_CLASSW) == 0 && IsWindowVisible(window) &&
      (GetWindowLongW(window, GWL_STYLE) & TTS_BALLOON) != 0) {
    reinterpret_cast<std::vector<HWND> *>(found)->push_back(window);
  }
  return TRUE;
}

int showBalloons(int seconds) {
  const ULONGLONG end = GetTickCount64() + seconds * 1000ULL;
  do {
    std::vector<HWND> found;
    EnumWindows(collectBalloon, reinterpret_cast<LPARAM>(&found));
    if (!found.empty()) {
      for (HWND balloon : found) {
        print("balloon=" + utf8(balloonText(balloon)));
      }
      return 0;
    }
    Sleep(100);
  } while (GetTickCount64() < end);
  return 1;
}

HWND receiverOf(const wchar_t *receiverClass) {
  HWND receiver = FindWindowExW(HWND_MESSAGE, nullptr, receiverClass, nullptr);
  return receiver != nullptr ? receiver : FindWindowW(receiverClass, nullptr);
}

NOTIFYICONDATAW iconOf(HWND receiver) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof(data);
  data.hWnd = receiver;
  data.uID = 1;
  return data;
}

// A change of nothing succeeds only for an icon the notification area has.
int icon(const wchar_t *receiverClass) {
  NOTIFYICONDATAW data = iconOf(receiverOf(receiverClass));
  print(std::string("icon=") +
        (data.hWnd != nullptr && Shell_NotifyIconW(NIM_MODIFY, &data) ? "1"
                                                                      : "0"));
  return 0;
}

int restart(const wchar_t *receiverClass) {
  NOTIFYICONDATAW data = iconOf(receiverOf(receiverClass));
  if (data.hWnd == nullptr || !Shell_NotifyIconW(NIM_DELETE, &data)) {
    return 1;
  }
  return SendNotifyMessageW(HWND_BROADCAST,
                            RegisterWindowMessageW(L"TaskbarCreated"), 0, 0)
             ? 0
             : 1;
}

int send(const wchar_t *receiverClass, UINT message, WORD event) {
  HWND receiver = receiverOf(receiverClass);
  if (receiver == nullptr) {
    return 1;
  }
  DWORD process = 0;
  GetWindowThreadProcessId(receiver, &process);
  AllowSetForegroundWindow(process);
  return SendNotifyMessageW(receiver, message, 0, MAKELPARAM(event, 1)) ? 0 : 1;
}

int minimise(const wchar_t *title) {
  HWND window = FindWindowW(nullptr, title);
  return window != nullptr &&
                 PostMessageW(window, WM_SYSCOMMAND, SC_MINIMIZE, 0)
             ? 0
             : 1;
}

} // namespace

int wmain(int argc, wchar_t **argv) {
  const std::wstring command = argc > 1 ? argv[1] : L"";
  if (command == L"balloon" && argc == 3) {
    return showBalloons(_wtoi(argv[2]));
  }
  if (command == L"send" && argc == 5) {
    return send(argv[2], static_cast<UINT>(wcstoul(argv[3], nullptr, 0)),
                static_cast<WORD>(wcstoul(argv[4], nullptr, 0)));
  }
  if (command == L"icon" && argc == 3) {
    return icon(argv[2]);
  }
  if (command == L"restart" && argc == 3) {
    return restart(argv[2]);
  }
  if (command == L"minimise" && argc == 3) {
    return minimise(argv[2]);
  }
  return 2;
}
