// The native side's link rules on any text. What rfc3986Address gives holds
// only characters RFC 3986 allows, a "%" only before two hex digits, comes
// back unchanged when mended again, and after an authority of its own always
// parses; leavesApplication takes anything.

#include "links/link_rules.hpp"
#include "links/opener.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

bool isHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') ||
         (c >= 'A' && c <= 'F');
}

bool onlyAllowedCharacters(std::string_view text) {
  constexpr std::string_view allowed = "-._~!$&'()*+,;=:@/?#[]";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool alphanumeric = (c >= 'a' && c <= 'z') ||
                              (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (c == '%') {
      if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) {
        return false;
      }
    } else if (!alphanumeric && allowed.find(c) == allowed.npos) {
      return false;
    }
  }
  return true;
}

} // namespace

// openExternal's process start, never reached here.
void startUrlHandler(const std::string &) { std::abort(); }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data,
                                      std::size_t size) {
  const std::string_view input(reinterpret_cast<const char *>(data), size);
  const std::string mended = rfc3986Address(input);
  if (rfc3986Address(mended) != mended) {
    std::abort();
  }
  // An authority is left as the engine wrote it but for its "%"s.
  const std::string rooted = rfc3986Address("https://h/" + std::string(input));
  if (!onlyAllowedCharacters(rooted) || !isExternalAddress(rooted)) {
    std::abort();
  }
  const auto half = input.size() / 2;
  leavesApplication(input.substr(0, half), input.substr(half));
  return 0;
}
