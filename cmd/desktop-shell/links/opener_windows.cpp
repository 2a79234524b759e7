// The Windows desktop URL handler: rundll32 url.dll,FileProtocolHandler.

#include "links/command_line_windows.hpp"
#include "links/opener.hpp"

#include <windows.h>

#include <climits>
#include <cstddef>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

namespace {

// CreateProcessW's limit, less the terminating NUL.
constexpr std::size_t maxCommandLine = 32767 - 1;

struct HandleCloser {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

struct AttributeListDeleter {
  void operator()(LPPROC_THREAD_ATTRIBUTE_LIST list) const {
    DeleteProcThreadAttributeList(list);
  }
};
using AttributeList =
    std::unique_ptr<std::remove_pointer_t<LPPROC_THREAD_ATTRIBUTE_LIST>,
                    AttributeListDeleter>;

// Strict: text that is not valid UTF-8 gives nothing rather than U+FFFD.
std::optional<std::wstring> widen(const std::string &text) {
  if (text.empty()) {
    return std::wstring();
  }
  if (text.size() > INT_MAX) {
    return std::nullopt;
  }
  const int size = static_cast<int>(text.size());
  const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS,
                                         text.data(), size, nullptr, 0);
  if (length <= 0) {
    return std::nullopt;
  }
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size,
                      wide.data(), length);
  return wide;
}

bool isSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// "C:\dir" or "\\server\share". "C:dir" and "\dir" depend on the current
// drive's directory, so they count as relative, like "." and "".
bool isAbsoluteDirectory(std::wstring_view dir) {
  const bool drive = dir.size() >= 3 &&
                     ((dir[0] >= L'A' && dir[0] <= L'Z') ||
                      (dir[0] >= L'a' && dir[0] <= L'z')) &&
                     dir[1] == L':' && isSeparator(dir[2]);
  const bool unc =
      dir.size() >= 2 && isSeparator(dir[0]) && isSeparator(dir[1]);
  return drive || unc;
}

std::wstring environmentPath() {
  const DWORD size = GetEnvironmentVariableW(L"PATH", nullptr, 0);
  if (size == 0) {
    return {};
  }
  std::wstring value(size, L'\0');
  value.resize(GetEnvironmentVariableW(L"PATH", value.data(), size));
  return value;
}

// Searched by hand so that nothing is found through the working directory or
// the program's own folder, as a bare name given to CreateProcessW would be.
std::optional<std::wstring> findOnPath(std::wstring_view name) {
  const std::wstring path = environmentPath();
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(L';', start);
    if (end == std::wstring::npos) {
      end = path.size();
    }
    const std::wstring_view dir(path.data() + start, end - start);
    start = end + 1;
    if (!isAbsoluteDirectory(dir)) {
      continue;
    }
    std::wstring candidate(dir);
    if (!isSeparator(candidate.back())) {
      candidate += L'\\';
    }
    candidate += name;
    const DWORD attributes = GetFileAttributesW(candidate.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      return candidate;
    }
  }
  return std::nullopt;
}

Handle openNulDevice() {
  // Inheritable, as the handle list below requires.
  SECURITY_ATTRIBUTES inheritable{sizeof(inheritable), nullptr, TRUE};
  HANDLE nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                           OPEN_EXISTING, 0, nullptr);
  return Handle(nul == INVALID_HANDLE_VALUE ? nullptr : nul);
}

// The child gets the null device as its standard handles and inherits no
// other handle of ours, whatever else is inheritable at that moment (the web
// engine's pipes must not reach the browser).
void startDetached(const std::wstring &program, std::wstring commandLine) {
  const Handle nul = openNulDevice();
  if (!nul) {
    return;
  }
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<std::byte> storage(size);
  auto *list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) {
    return;
  }
  const AttributeList listGuard(list);
  HANDLE inherited[] = {nul.get()};
  if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                 inherited, sizeof(inherited), nullptr,
                                 nullptr)) {
    return;
  }
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof(startup);
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = nul.get();
  startup.StartupInfo.hStdOutput = nul.get();
  startup.StartupInfo.hStdError = nul.get();
  startup.lpAttributeList = list;
  // CREATE_NO_WINDOW rather than DETACHED_PROCESS: a console child gets a
  // console without a window, which its own console children then share
  // instead of each opening a visible one.
  PROCESS_INFORMATION process{};
  if (CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr,
                     TRUE, CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT,
                     nullptr, nullptr, &startup.StartupInfo, &process)) {
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
}

} // namespace

void startUrlHandler(const std::string &url) {
  // A NUL would end the command line early and cut the address.
  if (url.find('\0') != std::string::npos) {
    return;
  }
  const std::optional<std::wstring> address = widen(url);
  if (!address) {
    return;
  }
  const std::optional<std::wstring> program = findOnPath(L"rundll32.exe");
  if (!program) {
    return;
  }
  const std::wstring line =
      commandLine(*program, {L"url.dll,FileProtocolHandler", *address});
  // CreateProcessW would cut a longer one, and the address with it: rundll32
  // on a path longer than the address filter allows for.
  if (line.size() > maxCommandLine) {
    return;
  }
  startDetached(*program, line);
}
