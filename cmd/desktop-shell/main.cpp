// desktop-shell: one window holding the platform's web engine, showing the
// hosted web application.

#include "link_routing.hpp"
#include "rendering.hpp"
#include "server_address.hpp"
#include "standard_descriptors.hpp"
#include "startup_failure.hpp"

#include <webview.h>

#include <memory>
#include <type_traits>

namespace {

constexpr const char *windowTitle = "VA Dorodu Dedudoz";
constexpr int windowWidth = 1360;
constexpr int windowHeight = 860;

// Owns the one window from creation to the end of main, whichever way main
// ends.
using WindowGuard = std::unique_ptr<std::remove_pointer_t<webview_t>,
                                    decltype(&webview_destroy)>;

} // namespace

// main() already runs on the process's initial thread, which is the thread the
// webview library wants the window created, used and destroyed on.
int main() {
  ensureStandardDescriptors();
  const std::string entry = entryAddress(resolveServerBase());
  // Before the window: the engine takes some of its choice from how it finds
  // the process as it starts.
  const Rendering rendering = chooseRendering();

  webview_t window = webview_create(0, nullptr);
  if (window == nullptr) {
    reportNoWindow();
    return 1;
  }
  WindowGuard guard(window, &webview_destroy);

  applyRendering(webview_get_window(window), rendering);

  webview_set_title(window, windowTitle);
  webview_set_size(window, windowWidth, windowHeight, WEBVIEW_HINT_NONE);
  installLinkRouting(window);
  webview_navigate(window, entry.c_str());
  webview_run(window);
  return 0;
}
