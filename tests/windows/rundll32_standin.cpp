// Stands for Windows' rundll32.exe in the tests: records how it was started
// and ends. The record goes to %STANDIN_LOG_DIR%\<process id>.log as UTF-16
// fields, each ended by U+0000 (no argument can hold one):
//   own path, command line, CommandLineToArgvW count and items,
//   C runtime argc and items, stdin, stdout, stderr, probe, working
//   directory.
// A standard handle reads "nul" when it behaves as the null device. The probe
// is the path behind the handle value given in STANDIN_PROBE_HANDLE, or
// "none": the tests give it an inheritable handle that must not arrive.

#include <windows.h>

#include <shellapi.h>

#include <cwchar>
#include <string>
#include <vector>

namespace {

std::wstring environment(const wchar_t *name) {
  wchar_t value[32768];
  const DWORD length = GetEnvironmentVariableW(name, value, 32768);
  return length > 0 && length < 32768 ? std::wstring(value, length)
                                      : std::wstring();
}

std::wstring ownPath() {
  wchar_t path[32768];
  return std::wstring(path, GetModuleFileNameW(nullptr, path, 32768));
}

bool isNulDevice(DWORD which, bool input) {
  HANDLE handle = GetStdHandle(which);
  DWORD mode = 0;
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
      GetFileType(handle) != FILE_TYPE_CHAR || GetConsoleMode(handle, &mode)) {
    return false;
  }
  char byte = 'x';
  DWORD done = 1;
  return input ? ReadFile(handle, &byte, 1, &done, nullptr) && done == 0
               : WriteFile(handle, &byte, 1, &done, nullptr) && done == 1;
}

std::wstring probe() {
  const std::wstring value = environment(L"STANDIN_PROBE_HANDLE");
  if (value.empty()) {
    return L"none";
  }
  auto handle =
      reinterpret_cast<HANDLE>(std::wcstoull(value.c_str(), nullptr, 10));
  wchar_t path[32768];
  const DWORD length = GetFinalPathNameByHandleW(handle, path, 32768, 0);
  return length > 0 && length < 32768 ? std::wstring(path, length) : L"none";
}

void add(std::wstring &record, const std::wstring &field) {
  record += field;
  record += L'\0';
}

} // namespace

int wmain(int argc, wchar_t **argv) {
  std::wstring record;
  add(record, ownPath());
  add(record, GetCommandLineW());
  int count = 0;
  wchar_t **split = CommandLineToArgvW(GetCommandLineW(), &count);
  add(record, std::to_wstring(split != nullptr ? count : -1));
  for (int i = 0; split != nullptr && i < count; ++i) {
    add(record, split[i]);
  }
  LocalFree(split);
  add(record, std::to_wstring(argc));
  for (int i = 0; i < argc; ++i) {
    add(record, argv[i]);
  }
  add(record, isNulDevice(STD_INPUT_HANDLE, true) ? L"nul" : L"other");
  add(record, isNulDevice(STD_OUTPUT_HANDLE, false) ? L"nul" : L"other");
  add(record, isNulDevice(STD_ERROR_HANDLE, false) ? L"nul" : L"other");
  add(record, probe());
  wchar_t directory[32768];
  add(record, std::wstring(directory, GetCurrentDirectoryW(32768, directory)));

  // Written aside and renamed, so a reader never sees half a record.
  const std::wstring base = environment(L"STANDIN_LOG_DIR") + L"\\" +
                            std::to_wstring(GetCurrentProcessId());
  const std::wstring partial = base + L".part";
  HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr,
                            CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return 2;
  }
  DWORD written = 0;
  const bool ok = WriteFile(file, record.data(),
                            static_cast<DWORD>(record.size() * sizeof(wchar_t)),
                            &written, nullptr);
  CloseHandle(file);
  return ok && MoveFileExW(partial.c_str(), (base + L".log").c_str(), 0) ? 0
                                                                         : 3;
}
