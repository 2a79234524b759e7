// Keeps the installed program busy for the installer's tests, until its
// standard input closes:
//   holder.exe          copied over the installed desktop-shell.exe and run
//                       from there, it stands in for the running program;
//   holder.exe FILE     keeps FILE open, shared for reading only, as a virus
//                       scanner or a backup program would.
// It prints "ready" once it holds what it holds; status 2 when it cannot.

#include <windows.h>

namespace {

void waitForEndOfInput() {
  char buffer[256];
  DWORD read = 0;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &read,
                  nullptr) &&
         read > 0) {
  }
}

void sayReady() {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "ready\n", 6, &written, nullptr);
}

} // namespace

int wmain(int argc, wchar_t **argv) {
  HANDLE file = INVALID_HANDLE_VALUE;
  if (argc == 2) {
    file = CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr,
                       OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      return 2;
    }
  }
  sayReady();
  waitForEndOfInput();
  if (file != INVALID_HANDLE_VALUE) {
    CloseHandle(file);
  }
  return 0;
}
