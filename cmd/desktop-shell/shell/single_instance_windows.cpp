#include "shell/single_instance.hpp"

#include <windows.h>

#include <sddl.h>

#include <string>

namespace {

// A message-only window of this class, named after the lock, receives the
// later starts' requests; the program's own window stays the library's.
constexpr const wchar_t *presenterClass = L"desktop-shell-present";

// The user's SID: the Local\ namespace is the session's, and two users can
// share a session (a program started as another user), each with a profile.
std::wstring userSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    return {};
  }
  std::wstring text;
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::string buffer(size, '\0');
  wchar_t *sid = nullptr;
  if (size != 0 &&
      GetTokenInformation(token, TokenUser, buffer.data(), size, &size) &&
      ConvertSidToStringSidW(
          reinterpret_cast<TOKEN_USER *>(buffer.data())->User.Sid, &sid)) {
    text = sid;
    LocalFree(sid);
  }
  CloseHandle(token);
  return text;
}

std::wstring lockName() { return L"desktop-shell-" + userSid(); }

// The running start makes its message-only window just after its own: a
// later start that came in between waits for it a while.
HWND findPresenter(const std::wstring &name) {
  for (int tries = 0; tries < 100; ++tries) {
    if (HWND found = FindWindowExW(HWND_MESSAGE, nullptr, presenterClass,
                                   name.c_str())) {
      return found;
    }
    Sleep(100);
  }
  return nullptr;
}

// This start was the user's, so it may give the foreground away: the
// running one takes it with the request.
void handOver(const std::wstring &name) {
  HWND presenter = findPresenter(name);
  if (presenter == nullptr) {
    return;
  }
  DWORD process = 0;
  GetWindowThreadProcessId(presenter, &process);
  AllowSetForegroundWindow(process);
  PostMessageW(presenter, WM_APP, 0, 0);
}

// The lock and, once the window is there, the message-only window: both go
// with the start that holds them, the window on its own thread.
struct Claim {
  HANDLE lock = nullptr;
  HWND presenter = nullptr;
  ~Claim() {
    if (presenter != nullptr) {
      DestroyWindow(presenter);
    }
    CloseHandle(lock);
  }
};

LRESULT CALLBACK presenterProcedure(HWND presenter, UINT message, WPARAM wp,
                                    LPARAM lp) {
  if (message == WM_APP) {
    auto *window =
        reinterpret_cast<HWND>(GetWindowLongPtrW(presenter, GWLP_USERDATA));
    if (IsIconic(window)) {
      ShowWindow(window, SW_RESTORE);
    }
    SetForegroundWindow(window);
    return 0;
  }
  return DefWindowProcW(presenter, message, wp, lp);
}

} // namespace

OneWindow claimOneWindow() {
  const std::wstring name = lockName();
  if (name.size() == std::wstring(L"desktop-shell-").size()) {
    return {};
  }
  HANDLE lock = CreateMutexW(nullptr, FALSE, (L"Local\\" + name).c_str());
  if (lock == nullptr) {
    return {};
  }
  const bool held = GetLastError() == ERROR_ALREADY_EXISTS;
  auto claim = std::make_shared<Claim>();
  claim->lock = lock;
  if (held) {
    handOver(name);
    return {true, {}};
  }
  return {false, std::move(claim)};
}

void presentOnLaterStarts(const OneWindow &oneWindow, webview_t window) {
  auto *toplevel = static_cast<HWND>(
      webview_get_native_handle(window, WEBVIEW_NATIVE_HANDLE_KIND_UI_WINDOW));
  if (!oneWindow.claim || toplevel == nullptr) {
    return;
  }
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = presenterProcedure;
  wc.hInstance = instance;
  wc.lpszClassName = presenterClass;
  RegisterClassExW(&wc);
  HWND presenter =
      CreateWindowExW(0, presenterClass, lockName().c_str(), 0, 0, 0, 0, 0,
                      HWND_MESSAGE, nullptr, instance, nullptr);
  if (presenter != nullptr) {
    SetWindowLongPtrW(presenter, GWLP_USERDATA,
                      reinterpret_cast<LONG_PTR>(toplevel));
    static_cast<Claim *>(oneWindow.claim.get())->presenter = presenter;
  }
}
