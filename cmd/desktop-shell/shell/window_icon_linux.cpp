#include "shell/window_icon.hpp"

#include "builtin_icon.hpp"

#include <gtk/gtk.h>

namespace {

GdkPixbuf *builtinIcon() {
  GInputStream *stream = g_memory_input_stream_new_from_data(
      builtinIconPng, sizeof builtinIconPng, nullptr);
  GdkPixbuf *pixbuf = gdk_pixbuf_new_from_stream(stream, nullptr, nullptr);
  g_object_unref(stream);
  return pixbuf;
}

gboolean applyIcon(gpointer window) {
  if (gtk_icon_theme_has_icon(gtk_icon_theme_get_default(),
                              DESKTOP_SHELL_APP_ID)) {
    gtk_window_set_icon_name(GTK_WINDOW(window), DESKTOP_SHELL_APP_ID);
  } else if (GdkPixbuf *icon = builtinIcon()) {
    gtk_window_set_icon(GTK_WINDOW(window), icon);
    g_object_unref(icon);
  }
  return G_SOURCE_REMOVE;
}

} // namespace

void setWindowIcon(webview_t window) {
  auto *toplevel =
      webview_get_native_handle(window, WEBVIEW_NATIVE_HANDLE_KIND_UI_WINDOW);
  if (toplevel == nullptr) {
    return;
  }
  // The icon theme is read from disk: not before the page is on its way.
  g_idle_add_full(G_PRIORITY_LOW, applyIcon, g_object_ref(toplevel),
                  g_object_unref);
}
