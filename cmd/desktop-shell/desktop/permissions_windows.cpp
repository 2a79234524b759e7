#include "desktop/permissions.hpp"

#include "desktop/notifications_windows.hpp"
#include "links/application_origin.hpp"
#include "windows/webview2_event_handler.hpp"

namespace {

// Notifications for the application's origin without a prompt, never for
// another's; a frame of another origin never reads the clipboard. Everything
// else, and the application's own clipboard reading, stays in its default
// state, where the runtime asks the user.
void judge(ICoreWebView2PermissionRequestedEventArgs *args,
           const std::string &application) {
  COREWEBVIEW2_PERMISSION_KIND kind =
      COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
  args->get_PermissionKind(&kind);
  if (kind != COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS &&
      kind != COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ) {
    return;
  }
  LPWSTR uri = nullptr;
  const bool own = SUCCEEDED(args->get_Uri(&uri)) &&
                   isApplicationOrigin(application, takeWebView2Text(uri));
  if (kind == COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ && own) {
    return;
  }
  // Decided anew at each start: the shell keeps nothing in the profile.
  ICoreWebView2PermissionRequestedEventArgs3 *saved = nullptr;
  if (SUCCEEDED(
          args->QueryInterface(IID_ICoreWebView2PermissionRequestedEventArgs3,
                               reinterpret_cast<void **>(&saved))) &&
      saved != nullptr) {
    saved->put_SavesInProfile(FALSE);
    saved->Release();
  }
  args->put_State(own ? COREWEBVIEW2_PERMISSION_STATE_ALLOW
                      : COREWEBVIEW2_PERMISSION_STATE_DENY);
}

} // namespace

// WebView2 takes its grants per request, with the requesting origin.
void grantNotifications(const std::string &) {}

void installPermissions(webview_t window, const std::string &application) {
  ICoreWebView2 *webview = webViewOf(window);
  if (webview == nullptr) {
    return;
  }
  auto *handler =
      new WebView2EventHandler<ICoreWebView2PermissionRequestedEventHandler,
                               ICoreWebView2,
                               ICoreWebView2PermissionRequestedEventArgs>(
          IID_ICoreWebView2PermissionRequestedEventHandler,
          [application](ICoreWebView2 *, auto *args) {
            judge(args, application);
          });
  EventRegistrationToken token{};
  webview->add_PermissionRequested(handler, &token);
  handler->Release();
  showOwnNotifications(webview, static_cast<HWND>(webview_get_window(window)),
                       application);
  webview->Release();
}
