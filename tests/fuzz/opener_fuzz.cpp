// Whatever openExternal hands on must carry an allowed scheme and be the input
// byte for byte. The process start is replaced by a recorder so that the
// fuzzer starts no programs.

#include "links/opener.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::vector<std::string> handedOn;

// Judged without the URL parser: a case-insensitive scheme prefix, and no
// control character anywhere.
bool looksAllowed(std::string_view text) {
  const auto startsWith = [text](std::string_view prefix) {
    if (text.size() < prefix.size()) {
      return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
      const char c = text[i];
      const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
      if (lower != prefix[i]) {
        return false;
      }
    }
    return true;
  };
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      return false;
    }
  }
  return startsWith("https:") || startsWith("http:") || startsWith("mailto:");
}

} // namespace

void startUrlHandler(const std::string &url) { handedOn.push_back(url); }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data,
                                      std::size_t size) {
  const std::string_view input(reinterpret_cast<const char *>(data), size);
  handedOn.clear();
  openExternal(input);
  if (handedOn.size() > 1) {
    std::abort();
  }
  if (!handedOn.empty() && (handedOn[0] != input || !looksAllowed(input))) {
    std::abort();
  }
  return 0;
}
