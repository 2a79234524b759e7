// A page can post any text to the webview library's message handler, not
// only what the library's stub for qvDesktopOpen sends. This takes the
// message apart the way the library does before it calls the bridge, so the
// library's own JSON scanner meets the same input.

#define WEBVIEW_API inline // only the header's JSON helpers are used
#include <webview.h>

#include "bridge_property.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data,
                                      std::size_t size) {
  const std::string message(reinterpret_cast<const char *>(data), size);
  const auto id = webview::detail::json_parse(message, "id", 0);
  const auto method = webview::detail::json_parse(message, "method", 0);
  const auto params = webview::detail::json_parse(message, "params", 0);
  if (method == "qvDesktopOpen" && isCallSequenceNumber(id)) {
    // The library pastes an answered id into the settling script's string.
    require(id.find_first_of("\"\\\n\r<'") == std::string::npos,
            "an id that can end the settling script's string is answered");
    // The library escapes the result once more for the settling script.
    (void)webview::detail::json_escape(checkBridgeAnswer(params).result);
  }
  return 0;
}
