#include "shell/recovery_linux.hpp"
#include "shell/recovery.hpp"

#include "shell/load_failure.hpp"

#include <webkit2/webkit2.h>

#include <cstdint>
#include <string>
#include <utility>

namespace {

constexpr const char *stateKey = "desktop-shell-recovery";
// A web process that ends again within this time of the last one is not
// started again: the page itself likely ends it.
constexpr std::int64_t soonAfter = 30 * G_TIME_SPAN_SECOND;

constexpr const char *stoppedPage =
    "<!doctype html><meta charset=\"utf-8\"><title>Page stopped</title>"
    "<body style=\"font: 16px sans-serif; margin: 2em; color: #222\">"
    "<h1 style=\"font-size: 20px\">This page stopped working</h1>"
    "<p>It stopped twice in a short time, so it was not loaded again.</p>"
    "<p>Press F5 to load it again.</p></body>";

struct RecoveryState {
  // When the web process last ended since the user's last reload; 0 when
  // it has not.
  std::int64_t lastEnd = 0;
  // The address whose load failed for a network reason, until it loads.
  std::string waitingForNetwork;
  // The engine's error page for it is yet to come, which is no load of it.
  bool errorPageToCommit = false;
  bool watchingNetwork = false;
};

RecoveryState &stateOf(gpointer view) {
  return *static_cast<RecoveryState *>(
      g_object_get_data(G_OBJECT(view), stateKey));
}

bool hasRecovery(gpointer view) {
  return g_object_get_data(G_OBJECT(view), stateKey) != nullptr;
}

void onWebProcessEnded(WebKitWebView *view,
                       WebKitWebProcessTerminationReason reason, gpointer) {
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) {
    return;
  }
  RecoveryState &state = stateOf(view);
  const std::int64_t now = g_get_monotonic_time();
  const bool again = state.lastEnd != 0 && now - state.lastEnd < soonAfter;
  state.lastEnd = now;
  if (again) {
    const char *uri = webkit_web_view_get_uri(view);
    webkit_web_view_load_alternate_html(
        view, stoppedPage, uri != nullptr ? uri : "about:blank", nullptr);
    return;
  }
  webkit_web_view_reload(view);
}

void onNetworkChanged(GNetworkMonitor *, gboolean available, gpointer view) {
  RecoveryState &state = stateOf(view);
  if (!available || state.waitingForNetwork.empty()) {
    return;
  }
  const char *uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(view));
  if (uri != nullptr && state.waitingForNetwork == uri) {
    webkit_web_view_reload(WEBKIT_WEB_VIEW(view));
  }
  state.waitingForNetwork.clear();
}

// The network monitor is asked for only once a load has failed: it costs
// nothing at start-up.
gboolean onLoadFailed(WebKitWebView *view, WebKitLoadEvent, const char *uri,
                      GError *error, gpointer) {
  RecoveryState &state = stateOf(view);
  if (uri == nullptr || error == nullptr ||
      !isNetworkFailure(error->domain, error->code)) {
    state.waitingForNetwork.clear();
    return FALSE;
  }
  state.waitingForNetwork = uri;
  state.errorPageToCommit = true;
  if (!state.watchingNetwork) {
    state.watchingNetwork = true;
    g_signal_connect_object(g_network_monitor_get_default(), "network-changed",
                            G_CALLBACK(onNetworkChanged), view,
                            GConnectFlags{});
  }
  // The engine's own error page stays until then.
  return FALSE;
}

void onLoadChanged(WebKitWebView *view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_COMMITTED) {
    return;
  }
  RecoveryState &state = stateOf(view);
  if (!std::exchange(state.errorPageToCommit, false)) {
    state.waitingForNetwork.clear();
  }
}

} // namespace

void noteUserReload(WebKitWebView *view) {
  if (hasRecovery(view)) {
    stateOf(view).lastEnd = 0;
  }
}

std::shared_ptr<const int> installRecovery(webview_t window) {
  // WebKitGTK has no process whose end leaves the view for good.
  auto status = std::make_shared<const int>(0);
  auto *view = WEBKIT_WEB_VIEW(webview_get_native_handle(
      window, WEBVIEW_NATIVE_HANDLE_KIND_BROWSER_CONTROLLER));
  if (view == nullptr) {
    return status;
  }
  g_object_set_data_full(
      G_OBJECT(view), stateKey, new RecoveryState(),
      [](gpointer state) { delete static_cast<RecoveryState *>(state); });
  g_signal_connect(view, "web-process-terminated",
                   G_CALLBACK(onWebProcessEnded), nullptr);
  g_signal_connect(view, "load-failed", G_CALLBACK(onLoadFailed), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), nullptr);
  return status;
}
