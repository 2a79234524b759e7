#include "desktop/permissions.hpp"

#include "desktop/media_linux.hpp"
#include "desktop/notifications_linux.hpp"
#include "links/application_origin.hpp"
#include "links/origin_script_linux.hpp"

#include "permission_answers_script.hpp"

#include <webkit2/webkit2.h>

namespace {

// Where the engine's context keeps the application's origin.
constexpr const char *originKey = "desktop-shell-application-origin";

// Asked before each page process starts: the application's origin is
// granted, so its pages see no prompt and Notification.permission says so
// from the start.
void onInitializeNotifications(WebKitWebContext *context, gpointer) {
  auto *origin = static_cast<WebKitSecurityOrigin *>(
      g_object_get_data(G_OBJECT(context), originKey));
  GList *allowed = g_list_append(nullptr, origin);
  webkit_web_context_initialize_notification_permissions(context, allowed,
                                                         nullptr);
  g_list_free(allowed);
}

// The microphone, the camera and the screen are the user's to give. Whatever
// else reaches this was not granted above: another origin's notifications,
// reading the clipboard, the location and the rest. The engine has no prompt
// of its own here, so all are refused.
gboolean onPermissionRequest(WebKitWebView *view,
                             WebKitPermissionRequest *request, gpointer) {
  if (!decideMedia(view, request)) {
    webkit_permission_request_deny(request);
  }
  return TRUE;
}

// permissions.query says what a request would get.
gboolean onQueryPermission(WebKitWebView *view,
                           WebKitPermissionStateQuery *query,
                           gpointer application) {
  const char *name = webkit_permission_state_query_get_name(query);
  WebKitSecurityOrigin *origin =
      webkit_permission_state_query_get_security_origin(query);
  WebKitPermissionState state = WEBKIT_PERMISSION_STATE_DENIED;
  if (g_strcmp0(name, "notifications") == 0) {
    gchar *text =
        origin != nullptr ? webkit_security_origin_to_string(origin) : nullptr;
    if (text != nullptr &&
        isApplicationOrigin(*static_cast<std::string *>(application), text)) {
      state = WEBKIT_PERMISSION_STATE_GRANTED;
    }
    g_free(text);
  } else if (!mediaPermissionState(view, name, origin, &state) &&
             g_strcmp0(name, "geolocation") != 0) {
    // The engine's own answer for the rest.
    return FALSE;
  }
  webkit_permission_state_query_finish(query, state);
  return TRUE;
}

} // namespace

void grantNotifications(const std::string &application) {
  // The engine's context needs the display, which GTK opens; without one
  // there is no window either.
  if (application.empty() || gtk_init_check(nullptr, nullptr) == FALSE) {
    return;
  }
  // The window's view uses the default context.
  WebKitWebContext *context = webkit_web_context_get_default();
  g_object_set_data_full(
      G_OBJECT(context), originKey,
      webkit_security_origin_new_for_uri(application.c_str()),
      [](gpointer origin) {
        webkit_security_origin_unref(
            static_cast<WebKitSecurityOrigin *>(origin));
      });
  g_signal_connect(context, "initialize-notification-permissions",
                   G_CALLBACK(onInitializeNotifications), nullptr);
}

void installPermissions(webview_t window, const std::string &application) {
  auto *view = static_cast<WebKitWebView *>(webview_get_native_handle(
      window, WEBVIEW_NATIVE_HANDLE_KIND_BROWSER_CONTROLLER));
  auto *toplevel = static_cast<GtkWidget *>(webview_get_window(window));
  if (view == nullptr || toplevel == nullptr) {
    return;
  }
  // In the pages' own world, in every frame: the frames of the
  // application's origin are granted too.
  addOriginScript(view, permissionAnswersScript, application);
  installMediaConsent(view, GTK_WINDOW(toplevel), application);
  g_signal_connect(view, "permission-request", G_CALLBACK(onPermissionRequest),
                   nullptr);
  auto *origin = new std::string(application);
  g_signal_connect_data(
      view, "query-permission-state", G_CALLBACK(onQueryPermission), origin,
      [](gpointer data, GClosure *) {
        delete static_cast<std::string *>(data);
      },
      GConnectFlags{});
  showNotifications(view, GTK_WINDOW(toplevel), application);
}
