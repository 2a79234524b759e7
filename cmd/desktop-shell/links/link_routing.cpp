#include "links/link_routing.hpp"

#include "link_interceptor_script.hpp"
#include "links/bridge.hpp"
#include "links/navigation_guard.hpp"

namespace {

// Settles the call before returning: the library dispatches the settlement to
// the page on its own. A hand-made message with an id the stub never makes is
// left unanswered, since the library would run its id as script.
void onOpenCall(const char *id, const char *request, void *window) {
  const auto reply = answerBridgeCall(id, request);
  if (reply) {
    webview_return(static_cast<webview_t>(window), id, reply->status,
                   reply->result.c_str());
  }
}

} // namespace

void installLinkRouting(webview_t window, const std::string &application) {
  webview_bind(window, "qvDesktopOpen", &onOpenCall, window);
  webview_init(window, linkInterceptorScript);
  installNavigationGuard(window, application);
}
