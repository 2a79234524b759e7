#pragma once

#include "opener.hpp"

#include <functional>
#include <string>
#include <string_view>

// How a call of qvDesktopOpen is settled: status 0 resolves the page's promise
// and any other value rejects it; the result is JSON text.
struct BridgeReply {
  int status;
  std::string result;
};

using UrlOpener = std::function<void(std::string_view)>;

// Answers one call of qvDesktopOpen. The request is the call's arguments as
// the text of a JSON array; exactly one string (or null, taken as the empty
// text) is handed to the opener and the call resolves with null whatever the
// opener did. Anything else is rejected with a message and opens nothing.
BridgeReply answerOpenCall(std::string_view request,
                           const UrlOpener &open = openExternal) noexcept;
