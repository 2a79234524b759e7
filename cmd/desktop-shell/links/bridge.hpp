#pragma once

#include "links/opener.hpp"

#include <functional>
#include <optional>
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

// True for the ids the webview library's page stub gives its calls: a decimal
// sequence number counted from 1, no longer than a script's exact integers.
// The library pastes the id unescaped into the script that settles the call,
// so this is all of the id that may ever reach it.
bool isCallSequenceNumber(std::string_view id) noexcept;

// Answers one call as it reaches the native side: the id and the arguments
// the library read from the message. A call with an id that the stub never
// makes was posted by hand: it gets no answer and opens nothing.
std::optional<BridgeReply>
answerBridgeCall(std::string_view id, std::string_view request,
                 const UrlOpener &open = openExternal) noexcept;
