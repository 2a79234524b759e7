#include "links/link_routing.hpp"

#include "link_interceptor_script.hpp"
#include "links/application_origin.hpp"
#include "links/bridge.hpp"
#include "links/navigation_guard.hpp"

#include <nlohmann/json.hpp>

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

// Only the application's own pages are answered, by what the engine says
// the calling document is. Any other call is neither opened nor settled.
int fromApplication(const char *sender, void *application) {
  return isApplicationOrigin(*static_cast<const std::string *>(application),
                             sender);
}

} // namespace

void installLinkRouting(webview_t window, const std::string &application) {
  webview_set_message_filter(window, &fromApplication,
                             const_cast<std::string *>(&application));
  webview_bind(window, "qvDesktopOpen", &onOpenCall, window);
  // The script is a function of the application's origin. The origin is the
  // start-up's own setting, written as a JSON string.
  webview_init(window, (std::string(linkInterceptorScript) + "(" +
                        nlohmann::json(application).dump() + ");")
                           .c_str());
  installNavigationGuard(window, application);
}
