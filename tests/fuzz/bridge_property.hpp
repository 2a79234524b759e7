#pragma once

// What every answer of the bridge must satisfy, for the fuzz targets: the call
// either resolves with null after exactly one opener call with the one string
// the argument list holds (null counting as the empty text), or is rejected
// with a JSON string and opens nothing.

#include "links/bridge.hpp"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

inline void require(bool ok, const char *what) {
  if (!ok) {
    std::fprintf(stderr, "property broken: %s\n", what);
    std::abort();
  }
}

// The library pastes the result into a script after escaping it byte by
// byte, so anything but printable ASCII would be mangled.
inline bool printableAscii(const std::string &text) {
  for (const char c : text) {
    if (c < 0x20 || c > 0x7e) {
      return false;
    }
  }
  return true;
}

// answerOpenCall is noexcept: a throw inside ends the run as well.
inline BridgeReply checkBridgeAnswer(std::string_view request) {
  std::vector<std::string> opened;
  const BridgeReply reply = answerOpenCall(
      request, [&opened](std::string_view url) { opened.emplace_back(url); });

  const auto arguments = nlohmann::json::parse(request, nullptr, false);
  const bool oneText = !arguments.is_discarded() && arguments.is_array() &&
                       arguments.size() == 1 &&
                       (arguments[0].is_string() || arguments[0].is_null());
  if (reply.status == 0) {
    require(reply.result == "null", "resolved with something but null");
    require(oneText, "resolved a list that is not one text");
    require(opened.size() == 1, "resolved without exactly one opener call");
    require(arguments[0].is_null()
                ? opened[0].empty()
                : opened[0] == arguments[0].get_ref<const std::string &>(),
            "the opener got another text than the list holds");
  } else {
    require(reply.status == -1, "status neither 0 nor -1");
    require(!oneText, "rejected a list of one text");
    require(opened.empty(), "opened something for a rejected call");
    require(printableAscii(reply.result), "rejection is not printable ASCII");
    const auto message = nlohmann::json::parse(reply.result, nullptr, false);
    require(!message.is_discarded() && message.is_string(),
            "rejection is not a JSON string");
  }
  return reply;
}
