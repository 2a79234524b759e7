#include "shell/window_icon.hpp"

#include "builtin_icon.hpp"

#include <webkit2/webkit2.h>

#include <string>

namespace {

GdkPixbuf *builtinIcon() {
  GInputStream *stream = g_memory_input_stream_new_from_data(
      builtinIconPng, sizeof builtinIconPng, nullptr);
  GdkPixbuf *pixbuf = gdk_pixbuf_new_from_stream(stream, nullptr, nullptr);
  g_object_unref(stream);
  return pixbuf;
}

// The images of one data folder's hicolor theme, where the package installs
// them by the application's id.
GList *iconsIn(const char *dataDir) {
  // The sizes a window manager picks from.
  static const int sizes[] = {16, 22, 24, 32, 48, 64, 128, 256};
  GList *icons = nullptr;
  for (const int size : sizes) {
    const std::string folder =
        std::to_string(size) + "x" + std::to_string(size);
    gchar *path =
        g_build_filename(dataDir, "icons", "hicolor", folder.c_str(), "apps",
                         DESKTOP_SHELL_APP_ID ".png", nullptr);
    if (GdkPixbuf *icon = gdk_pixbuf_new_from_file(path, nullptr)) {
      icons = g_list_append(icons, icon);
    }
    g_free(path);
  }
  return icons;
}

// Looked up in the data folders as the icon theme would find them: by hand,
// because GTK's icon theme maps more of GTK than the rest of the window uses.
GList *installedIcons() {
  GList *icons = iconsIn(g_get_user_data_dir());
  for (const gchar *const *dir = g_get_system_data_dirs();
       icons == nullptr && *dir != nullptr; ++dir) {
    icons = iconsIn(*dir);
  }
  return icons;
}

void applyIcon(GtkWindow *window) {
  if (GList *icons = installedIcons()) {
    gtk_window_set_icon_list(window, icons);
    g_list_free_full(icons, g_object_unref);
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
  // The images are read from disk: not while the first page loads.
  g_signal_connect_object(view, "load-changed", G_CALLBACK(onLoadChanged),
                          toplevel, GConnectFlags{});
}
