#include "links/idna.hpp"

#include <windows.h>

#include <algorithm>
#include <cctype>

namespace {

std::wstring wideFromUtf8(std::string_view text) {
  if (text.empty()) {
    return {};
  }
  const int size = static_cast<int>(text.size());
  const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS,
                                         text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<size_t>(std::max(length, 0)), L'\0');
  if (length <= 0 ||
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size,
                          wide.data(), length) != length) {
    return {};
  }
  return wide;
}

} // namespace

// Windows' own IDNA (IDNA2008 with the UTS #46 mapping, in kernel32 since
// Windows 8); where it judges a
// name otherwise than the engine's ICU, the application has no origin, and
// nothing is trusted, rather than another origin.
std::optional<std::string> idnaToAscii(std::string_view domain) {
  const std::wstring wide = wideFromUtf8(domain);
  if (wide.empty()) {
    return std::nullopt;
  }
  const int size = static_cast<int>(wide.size());
  const int length = IdnToAscii(0, wide.data(), size, nullptr, 0);
  std::wstring ascii(static_cast<size_t>(std::max(length, 0)), L'\0');
  if (length <= 0 ||
      IdnToAscii(0, wide.data(), size, ascii.data(), length) != length) {
    return std::nullopt;
  }
  std::string result;
  for (const wchar_t c : ascii) {
    if (c > 0x7f) {
      return std::nullopt;
    }
    result += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return result;
}
