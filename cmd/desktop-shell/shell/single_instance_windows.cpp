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

// The running start's message-only window of the name; one that another
// user's process made is passed over.
HWND findPresenter(const std::wstring &name, PSID sid) {
  HWND found = nullptr;
  while ((found = FindWindowExW(HWND_MESSAGE, found, presenterClass,
                                name.c_str())) != nullptr) {
    if (runsAs(found, sid)) {
      return found;
    }
  }
  return nullptr;
}

// The namespace, the lock and the message-only window: all go with the start
// that holds them, the lock and the window as soon as the program's window
// goes, so that a start right after a close runs instead of handing over to
// a start that is ending.
struct Claim {
  HANDLE space = nullptr;
  HANDLE lock = nullptr;
  // The lock is held by the thread that made it, the window's.
  bool held = false;
  HWND presenter = nullptr;
  // The program's window, and its procedure before the claim watched it.
  HWND window = nullptr;
  WNDPROC windowProcedure = nullptr;
  std::wstring name;
  void giveUp() {
    if (held) {
      ReleaseMutex(lock);
      held = false;
    }
    if (presenter != nullptr) {
      DestroyWindow(presenter);
      presenter = nullptr;
    }
  }
  ~Claim() {
    giveUp();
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
  // Held from its making; an existing one's holder stays as it was.
  claim.lock = CreateMutexW(&security.attributes, TRUE, lockName.c_str());
  if (claim.lock == nullptr) {
    return Lock::notTheUsers;
  }
  if (GetLastError() != ERROR_ALREADY_EXISTS) {
    claim.held = true;
    return Lock::first;
  }
  return ownedBy(claim.lock, sid) ? Lock::later : Lock::notTheUsers;
}

// The running start gave the lock up (its window went) or ended without:
// this start holds it now.
bool takeOver(Claim &claim) {
  const DWORD waited = WaitForSingleObject(claim.lock, 0);
  claim.held = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
  return claim.held;
}

// How long a later start waits for the running one's answer: one starting
// answers at once, from the engine's start-up wait as from its window's loop.
constexpr ULONGLONG answerWithin = 10 * 1000;
constexpr LRESULT presented = 1;

enum class HandOver { shown, takenOver, unanswered };

// This start was the user's, so it may give the foreground away: the
// running one takes it with the request. Sent, not posted: a start whose
// window stopped answering is told from one that showed its window.
HandOver handOver(Claim &claim, PSID sid) {
  const ULONGLONG deadline = GetTickCount64() + answerWithin;
  for (ULONGLONG now = GetTickCount64(); now < deadline;
       now = GetTickCount64()) {
    if (takeOver(claim)) {
      return HandOver::takenOver;
    }
    if (HWND presenter = findPresenter(claim.name, sid)) {
      DWORD process = 0;
      GetWindowThreadProcessId(presenter, &process);
      AllowSetForegroundWindow(process);
      DWORD_PTR answer = 0;
      if (SendMessageTimeoutW(presenter, WM_APP, 0, 0, SMTO_ABORTIFHUNG,
                              static_cast<UINT>(deadline - now),
                              &answer) != 0 &&
          answer == presented) {
        return HandOver::shown;
      }
    }
    Sleep(100);
  }
  return takeOver(claim) ? HandOver::takenOver : HandOver::unanswered;
}

// A box of its own: the running start's window, which would own it, is the
// one that does not answer.
void tellNotAnswering() {
  MessageBoxA(nullptr,
              "VA Dorodu Dedudoz is already running, but it is not "
              "answering.\r\n\r\nWait a moment and start it again. If it "
              "stays so, end it in Task Manager and start it again.",
              "VA Dorodu Dedudoz",
              MB_OK | MB_ICONWARNING | MB_SETFOREGROUND | MB_SYSTEMMODAL);
}

// Answered while the engine starts too: the window shows itself once made.
LRESULT CALLBACK presenterProcedure(HWND presenter, UINT message, WPARAM wp,
                                    LPARAM lp) {
  if (message == WM_APP) {
    auto *claim =
        reinterpret_cast<Claim *>(GetWindowLongPtrW(presenter, GWLP_USERDATA));
    if (HWND window = claim != nullptr ? claim->window : nullptr) {
      if (IsIconic(window)) {
        ShowWindow(window, SW_RESTORE);
      }
      SetForegroundWindow(window);
    }
    return presented;
  }
  return DefWindowProcW(presenter, message, wp, lp);
}

constexpr const wchar_t *claimProperty = L"desktop-shell-claim";

// The program's window with the claim's watch before its own procedure: its
// end gives the claim up before anything else of it goes.
LRESULT CALLBACK watchedWindowProcedure(HWND window, UINT message, WPARAM wp,
                                        LPARAM lp) {
  auto *claim = static_cast<Claim *>(GetPropW(window, claimProperty));
  if (claim == nullptr) {
    return DefWindowProcW(window, message, wp, lp);
  }
  const WNDPROC own = claim->windowProcedure;
  if (message == WM_DESTROY) {
    RemovePropW(window, claimProperty);
    SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(own));
    claim->window = nullptr;
    claim->giveUp();
  }
  return CallWindowProcW(own, window, message, wp, lp);
}

// Made as the lock is taken, so that a later start gets an answer while this
// one's engine starts.
void makePresenter(Claim &claim) {
  claim.presenter =
      makeMessageWindow(presenterClass, presenterProcedure, claim.name.c_str(),
                        reinterpret_cast<LONG_PTR>(&claim));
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
    switch (handOver(*claim, sidOf(user))) {
    case HandOver::shown:
      return {true, 0, {}};
    case HandOver::unanswered:
      tellNotAnswering();
      return {true, 1, {}};
    case HandOver::takenOver:
      break;
    }
    break;
  case Lock::first:
    break;
  }
  makePresenter(*claim);
  return {false, 0, std::move(claim)};
}

void presentOnLaterStarts(const OneWindow &oneWindow, webview_t window) {
  auto *toplevel = static_cast<HWND>(
      webview_get_native_handle(window, WEBVIEW_NATIVE_HANDLE_KIND_UI_WINDOW));
  if (!oneWindow.claim || toplevel == nullptr) {
    return;
  }
  auto *claim = static_cast<Claim *>(oneWindow.claim.get());
  if (!SetPropW(toplevel, claimProperty, claim)) {
    return;
  }
  claim->window = toplevel;
  claim->windowProcedure = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(toplevel, GWLP_WNDPROC,
                        reinterpret_cast<LONG_PTR>(watchedWindowProcedure)));
}
