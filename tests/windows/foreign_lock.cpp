// Another user's claim on the single-instance lock's name in the session's
// namespace, Local\desktop-shell-<this user's SID>, as a program of another
// user in the same session could make it first: owned by another SID and
// open to everyone. It prints "ready" once it holds the name and keeps it
// until its standard input closes; status 2 when it cannot.
//   foreign_lock.exe
// Windows takes no owner that is not in the maker's token; Wine does, which
// lets one user stand for two here.

#include <windows.h>

#include <sddl.h>

#include <string>
#include <vector>

namespace {

std::wstring userSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    return {};
  }
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<BYTE> user(size);
  wchar_t *text = nullptr;
  std::wstring sid;
  if (size != 0 &&
      GetTokenInformation(token, TokenUser, user.data(), size, &size) &&
      ConvertSidToStringSidW(
          reinterpret_cast<TOKEN_USER *>(user.data())->User.Sid, &text)) {
    sid = text;
    LocalFree(text);
  }
  CloseHandle(token);
  return sid;
}

} // namespace

int wmain() {
  const std::wstring sid = userSid();
  SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, FALSE};
  if (sid.empty() ||
      !ConvertStringSecurityDescriptorToSecurityDescriptorW(
          L"O:S-1-5-21-1-2-3-1001D:(A;;GA;;;WD)", SDDL_REVISION_1,
          &attributes.lpSecurityDescriptor, nullptr)) {
    return 2;
  }
  HANDLE lock = CreateMutexW(&attributes, FALSE,
                             (L"Local\\desktop-shell-" + sid).c_str());
  if (lock == nullptr || GetLastError() == ERROR_ALREADY_EXISTS) {
    return 2;
  }
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "ready\n", 6, &written, nullptr);
  char buffer[256];
  DWORD read = 0;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &read,
                  nullptr) &&
         read > 0) {
  }
  CloseHandle(lock);
  LocalFree(attributes.lpSecurityDescriptor);
  return 0;
}
