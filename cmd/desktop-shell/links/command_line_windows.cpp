#include "links/command_line_windows.hpp"

// Windows has no function for the reverse of CommandLineToArgvW, so the rules
// are written out here: backslashes are literal except in a run that ends at
// a quote, where each one must be doubled and the quote escaped.
std::wstring quoteArgument(std::wstring_view argument) {
  if (!argument.empty() &&
      argument.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
    return std::wstring(argument);
  }
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    quoted.push_back(c);
    backslashes = 0;
  }
  // The closing quote follows, so a trailing run is doubled too.
  quoted.append(2 * backslashes, L'\\');
  quoted.push_back(L'"');
  return quoted;
}

std::wstring commandLine(std::wstring_view program,
                         std::initializer_list<std::wstring_view> arguments) {
  // The program's name is read up to the next quote, with no escapes; a path
  // cannot hold a quote, so plain quotes around it are exact.
  std::wstring line = L"\"" + std::wstring(program) + L"\"";
  for (const std::wstring_view argument : arguments) {
    line += L' ';
    line += quoteArgument(argument);
  }
  return line;
}
