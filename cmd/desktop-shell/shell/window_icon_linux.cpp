#include "shell/window_icon.hpp"

#include "builtin_icon.hpp"

#include <webkit2/webkit2.h>

namespace {

GdkPixbuf *builtinIcon() {
  GInputStream *stream = g_memory_input_stream_new_from_data(
      builtinIconPng, sizeof builtinIconPng, nullptr);
  GdkPixbuf *pixbuf = gdk_pixbuf_new_from_stream(stream, nullptr, nullptr);
  g_object_unref(stream);
  return pixbuf;
}

void applyIcon(GtkWindow *window) {
  if (gtk_icon_theme_has_icon(gtk_icon_theme_get_default(),
                              DESKTOP_SHELL_APP_ID)) {
    gtk_window_set_icon_name(window, DESKTOP_SHELL_APP_ID);
  } else if (GdkPixbuf *icon = builtinIcon()) {
    gtk_window_set_icon(window, icon);
    g_object_unref(icon);
  }
}

// Once, when the first page has loaded or failed to.
void onLoadChanged(WebKitWebView *view, WebKitLoadEvent event,
                   gpointer window) {
  if (event != WEBKIT_LOAD_FINISHED) {
    return;
  }
  g_signal_handlers_disconnect_by_func(view, gpointer(onLoadChanged), window);
  applyIcon(GTK_WINDOW(window));
}

} // namespace

void setWindowIcon(webview_t window) {
  auto *toplevel =
      webview_get_native_handle(window, WEBVIEW_NATIVE_HANDLE_KIND_UI_WINDOW);
  auto *view = webview_get_native_handle(
      window, WEBVIEW_NATIVE_HANDLE_KIND_BROWSER_CONTROLLER);
  if (toplevel == nullptr || view == nullptr) {
    return;
  }
  // The icon theme is read from disk: not while the first page loads.
  g_signal_connect_object(view, "load-changed", G_CALLBACK(onLoadChanged),
                          toplevel, GConnectFlags{});
}
