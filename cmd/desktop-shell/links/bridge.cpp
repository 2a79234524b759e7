#include "links/bridge.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <exception>

namespace {

using nlohmann::json;

// ASCII only: the webview library escapes the result once more byte by byte
// and would split multi-byte UTF-8 apart. Invalid UTF-8 from a quoted request
// must not throw either.
std::string jsonText(const json &value) {
  return value.dump(-1, ' ', true, json::error_handler_t::replace);
}

BridgeReply rejection(std::string_view message) {
  return {-1, jsonText(json(message))};
}

// Number.MAX_SAFE_INTEGER has 16 digits; the stub's counter never gets there.
constexpr std::size_t longestSequenceNumber = 16;

} // namespace

BridgeReply answerOpenCall(std::string_view request,
                           const UrlOpener &open) noexcept {
  std::string url;
  try {
    const auto arguments = json::parse(request).get<json::array_t>();
    if (arguments.size() != 1) {
      return rejection("function arguments mismatch");
    }
    if (!arguments.front().is_null()) {
      url = arguments.front().get<std::string>();
    }
  } catch (const std::exception &error) {
    return rejection(error.what());
  }
  // Nothing may unwind into the web engine's C frames, and the page is not
  // told whether anything was opened.
  try {
    open(url);
  } catch (...) {
  }
  return {0, "null"};
}

bool isCallSequenceNumber(std::string_view id) noexcept {
  if (id.empty() || id.size() > longestSequenceNumber || id.front() == '0') {
    return false;
  }
  for (const char c : id) {
    if (c < '0' || c > '9') {
      return false;
    }
  }
  return true;
}

std::optional<BridgeReply> answerBridgeCall(std::string_view id,
                                            std::string_view request,
                                            const UrlOpener &open) noexcept {
  if (!isCallSequenceNumber(id)) {
    return std::nullopt;
  }
  return answerOpenCall(request, open);
}
