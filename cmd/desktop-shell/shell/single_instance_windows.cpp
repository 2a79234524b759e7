#include "shell/single_instance.hpp"

#include "windows/message_window.hpp"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <string>
#include <vector>

namespace {

// A message-only window of this class, named after the lock, receives the
// later starts' requests; the program's own window stays the library's.
constexpr const wchar_t *presenterClass = L"desktop-shell-present";
constexpr const wchar_t *namespaceName = L"desktop-shell";

// The TOKEN_USER of a process; empty where it cannot be read.
std::vector<BYTE> tokenUser(HANDLE process) {
  HANDLE token = nullptr;
  if (process == nullptr || !OpenProcessToken(process, TOKEN_QUERY, &token)) {
    return {};
  }
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<BYTE> user(size);
  if (size == 0 ||
      !GetTokenInformation(token, TokenUser, user.data(), size, &size)) {
    user.clear();
  }
  CloseHandle(token);
  return user;
}

PSID sidOf(std::vector<BYTE> &user) {
  return reinterpret_cast<TOKEN_USER *>(user.data())->User.Sid;
}

std::wstring sidText(PSID sid) {
  wchar_t *text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text)) {
    return {};
  }
  std::wstring result = text;
  LocalFree(text);
  return result;
}

// Owned by the user and open to the user alone.
struct UsersOnly {
  SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
  explicit UsersOnly(const std::wstring &sid) {
    ConvertStringSecurityDescriptorToSecurityDescriptorW(
        (L"O:" + sid + L"D:P(A;;GA;;;" + sid + L")").c_str(), SDDL_REVISION_1,
        &attributes.lpSecurityDescriptor, nullptr);
  }
  ~UsersOnly() { LocalFree(attributes.lpSecurityDescriptor); }
  UsersOnly(const UsersOnly &) = delete;
  UsersOnly &operator=(const UsersOnly &) = delete;
};

// The user's private namespace: only a process whose token holds the user's
// SID can make or open a namespace of this boundary, so no other user can
// take its names first. Null where the system has none (Wine's boundary
// descriptor is a stub).
HANDLE openUsersNamespace(PSID sid, UsersOnly &security) {
  HANDLE boundary = CreateBoundaryDescriptorW(namespaceName, 0);
  if (boundary == nullptr) {
    return nullptr;
  }
  HANDLE found = nullptr;
  if (AddSIDToBoundaryDescriptor(&boundary, sid)) {
    // The running start may close its namespace between the two calls.
    for (int tries = 0; tries < 3 && found == nullptr; ++tries) {
      found = CreatePrivateNamespaceW(&security.attributes, boundary,
                                      namespaceName);
      if (found != nullptr || GetLastError() != ERROR_ALREADY_EXISTS) {
        break;
      }
      found = OpenPrivateNamespaceW(boundary, namespaceName);
    }
  }
  DeleteBoundaryDescriptor(boundary);
  return found;
}

bool ownedBy(HANDLE object, PSID sid) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(object, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION,
                      &owner, nullptr, nullptr, nullptr,
                      &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  const bool same = owner != nullptr && EqualSid(owner, sid);
  LocalFree(descriptor);
  return same;
}

bool runsAs(HWND window, PSID sid) {
  DWORD id = 0;
  GetWindowThreadProcessId(window, &id);
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
  std::vector<BYTE> user = tokenUser(process);
  if (process != nullptr) {
    CloseHandle(process);
  }
  return !user.empty() && EqualSid(sidOf(user), sid);
}

// The running start makes its message-only window just after its own: a
// later start that came in between waits for it a while. A window of the
// name that another user's process made is passed over.
HWND findPresenter(const std::wstring &name, PSID sid) {
  for (int tries = 0; tries < 100; ++tries) {
    HWND found = nullptr;
    while ((found = FindWindowExW(HWND_MESSAGE, found, presenterClass,
                                  name.c_str())) != nullptr) {
      if (runsAs(found, sid)) {
        return found;
      }
    }
    Sleep(100);
  }
  return nullptr;
}

// This start was the user's, so it may give the foreground away: the
// running one takes it with the request.
void handOver(const std::wstring &name, PSID sid) {
  HWND presenter = findPresenter(name, sid);
  if (presenter == nullptr) {
    return;
  }
  DWORD process = 0;
  GetWindowThreadProcessId(presenter, &process);
  AllowSetForegroundWindow(process);
  PostMessageW(presenter, WM_APP, 0, 0);
}

// The namespace, the lock and, once the window is there, the message-only
// window: all go with the start that holds them, the window on its own
// thread.
struct Claim {
  HANDLE space = nullptr;
  HANDLE lock = nullptr;
  HWND presenter = nullptr;
  std::wstring name;
  ~Claim() {
    if (presenter != nullptr) {
      DestroyWindow(presenter);
    }
    if (lock != nullptr) {
      CloseHandle(lock);
    }
    if (space != nullptr) {
      ClosePrivateNamespace(space, 0);
    }
  }
};

enum class Lock { notTheUsers, first, later };

// The lock in the user's namespace; where there is none, in the session's
// under the user's SID, trusted only when the user owns it: another user
// could have made that name first.
Lock takeLock(Claim &claim, PSID sid, const std::wstring &sidName) {
  UsersOnly security(sidName);
  claim.space = openUsersNamespace(sid, security);
  const std::wstring lockName = claim.space != nullptr
                                    ? std::wstring(namespaceName) + L"\\lock"
                                    : L"Local\\" + claim.name;
  claim.lock = CreateMutexW(&security.attributes, FALSE, lockName.c_str());
  if (claim.lock == nullptr) {
    return Lock::notTheUsers;
  }
  if (GetLastError() != ERROR_ALREADY_EXISTS) {
    return Lock::first;
  }
  return ownedBy(claim.lock, sid) ? Lock::later : Lock::notTheUsers;
}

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

// The SID keeps apart two users in one session, each with a profile; where
// it cannot be read, or the lock is not the user's, each start runs.
OneWindow claimOneWindow() {
  std::vector<BYTE> user = tokenUser(GetCurrentProcess());
  const std::wstring sid = user.empty() ? std::wstring() : sidText(sidOf(user));
  if (sid.empty()) {
    return {};
  }
  auto claim = std::make_shared<Claim>();
  claim->name = L"desktop-shell-" + sid;
  switch (takeLock(*claim, sidOf(user), sid)) {
  case Lock::notTheUsers:
    return {};
  case Lock::later:
    handOver(claim->name, sidOf(user));
    return {true, {}};
  case Lock::first:
    break;
  }
  return {false, std::move(claim)};
}

void presentOnLaterStarts(const OneWindow &oneWindow, webview_t window) {
  auto *toplevel = static_cast<HWND>(
      webview_get_native_handle(window, WEBVIEW_NATIVE_HANDLE_KIND_UI_WINDOW));
  if (!oneWindow.claim || toplevel == nullptr) {
    return;
  }
  auto *claim = static_cast<Claim *>(oneWindow.claim.get());
  claim->presenter =
      makeMessageWindow(presenterClass, presenterProcedure, claim->name.c_str(),
                        reinterpret_cast<LONG_PTR>(toplevel));
}
