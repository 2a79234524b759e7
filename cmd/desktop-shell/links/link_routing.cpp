#include "links/link_routing.hpp"

#include "link_interceptor_script.hpp"
#include "links/bridge.hpp"
#include "links/navigation_guard.hpp"

#include <string_view>

namespace {

// Settles the call before returning: the library dispatches the settlement to
// the page on its own. A hand-made message with an id the stub never makes is
// left unanswered, since the library would run its id as script.
void onOpenCall(const char *id, const char *request, void *data) {
  auto *window = static_cast<webview_t>(data);
  const auto reply =
      answerBridgeCall(id, request, [window](std::string_view address) {
        openForPage(window, address);
      });
  if (reply) {
    webview_return(window, id, reply->status, reply->result.c_str());
  }
}

} // namespace

void installLinkRouting(webview_t window, const std::string &application) {
  webview_bind(window, "qvDesktopOpen", &onOpenCall, window);
  webview_init(window, linkInterceptorScript);
  installNavigationGuard(window, application);
}
