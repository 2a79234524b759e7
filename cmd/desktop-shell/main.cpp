// desktop-shell: one window holding the platform's web engine, showing the
// hosted web application.

#include "desktop/permissions.hpp"
#include "desktop/spelling.hpp"
#include "links/application_origin.hpp"
#include "links/link_routing.hpp"
#include "shell/application_id.hpp"
#include "shell/close.hpp"
#include "shell/entry.hpp"
#include "shell/keys.hpp"
#include "shell/profile.hpp"
#include "shell/recovery.hpp"
#include "shell/rendering.hpp"
#include "shell/server_address.hpp"
#include "shell/single_instance.hpp"
#include "shell/standard_descriptors.hpp"
#include "shell/startup_failure.hpp"
#include "shell/web_processes.hpp"
#include "shell/window_icon.hpp"

#include <webview.h>

#include <memory>
#include <type_traits>

namespace {

constexpr const char *windowTitle = "VA Dorodu Dedudoz";
// Logical pixels; smaller where the work area of the screen is.
constexpr int windowWidth = 1360;
constexpr int windowHeight = 860;

// Owns the one window from creation to the end of runShell, whichever way it
// ends.
using WindowGuard = std::unique_ptr<std::remove_pointer_t<webview_t>,
                                    decltype(&webview_destroy)>;

} // namespace

int runShell() {
  ensureStandardDescriptors();
  keepProfilePrivate();
  const std::string entry = entryAddress(resolveServerBase());
  // Fixed here: whatever the window shows later, this is the application.
  const std::string application = applicationOrigin(entry);
  // Before the window: the engine takes some of its choice from how it finds
  // the process as it starts.
  const Rendering rendering = chooseRendering();
  // A second start shows the running window and makes none of its own.
  const OneWindow oneWindow = claimOneWindow();
  if (oneWindow.handedOver) {
    return oneWindow.status;
  }
  // The engine starts its first page process with the window, and that
  // process takes the notification grants as it starts.
  grantNotifications(application);

  refuseLinkedProfile();

  // Titled, sized and named for the launcher entry before it first shows:
  // the engine takes a while to start, and the window shows meanwhile.
  webview_t window =
      createApplicationWindow(windowTitle, windowWidth, windowHeight);
  if (window == nullptr) {
    reportNoWindow();
    return 1;
  }
  WindowGuard guard(window, &webview_destroy);

  applyRendering(webview_get_window(window), rendering);
  keepProfile(window);
  installLinkRouting(window, application);
  installPermissions(window, application);
  installSpellChecking(window);
  installKeys(window);
  const auto endStatus = installRecovery(window);
  askPageBeforeClose(window);
  endWebProcessesWithWindow(window);
  presentOnLaterStarts(oneWindow, window);
  webview_navigate(window, entry.c_str());
  setWindowIcon(window);
  webview_run(window);
  guard.reset();
  endLeftWebProcesses();
  return *endStatus;
}
