#include "desktop/permissions.hpp"

#include "desktop/notification_activation_linux.hpp"
#include "notification_answer_script.hpp"

#include <gdk/gdkx.h>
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

// Whatever reaches this was not granted above: another origin's
// notifications, reading the clipboard, location, camera, microphone and the
// rest. The engine has no prompt of its own here, so all are refused.
gboolean refuse(WebKitWebView *, WebKitPermissionRequest *request, gpointer) {
  webkit_permission_request_deny(request);
  return TRUE;
}

guint32 presentTime(GtkWidget *window) {
  GdkWindow *native = gtk_widget_get_window(window);
  // On X11 a window manager refuses focus asked for without a time.
  if (native != nullptr && GDK_IS_X11_WINDOW(native)) {
    return gdk_x11_get_server_time(native);
  }
  return GDK_CURRENT_TIME;
}

gboolean raiseWindow(gpointer window) {
  if (!raiseForNotificationClick(GTK_WINDOW(window))) {
    gtk_window_present_with_time(GTK_WINDOW(window),
                                 presentTime(GTK_WIDGET(window)));
  }
  return G_SOURCE_REMOVE;
}

// Once what the service sent before it reported the click has been read:
// its activation token.
void bringToFront(WebKitNotification *, gpointer window) {
  g_idle_add_full(G_PRIORITY_LOW, raiseWindow, g_object_ref(window),
                  g_object_unref);
}

// The engine shows it through the session's notification service and tells
// of a click on it; the window then comes to the front.
gboolean onShowNotification(WebKitWebView *, WebKitNotification *notification,
                            gpointer window) {
  watchNotificationTokens(GTK_WIDGET(window));
  g_signal_connect_object(notification, "clicked", G_CALLBACK(bringToFront),
                          window, GConnectFlags{});
  return FALSE;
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

void installPermissions(webview_t window, const std::string &) {
  auto *view = static_cast<WebKitWebView *>(webview_get_native_handle(
      window, WEBVIEW_NATIVE_HANDLE_KIND_BROWSER_CONTROLLER));
  auto *toplevel = static_cast<GtkWidget *>(webview_get_window(window));
  if (view == nullptr || toplevel == nullptr) {
    return;
  }
  // In the pages' own world, in every frame: the frames of the
  // application's origin are granted too.
  WebKitUserScript *script = webkit_user_script_new(
      notificationAnswerScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(
      webkit_web_view_get_user_content_manager(view), script);
  webkit_user_script_unref(script);
  g_signal_connect(view, "permission-request", G_CALLBACK(refuse), nullptr);
  g_signal_connect_object(view, "show-notification",
                          G_CALLBACK(onShowNotification), toplevel,
                          GConnectFlags{});
}
