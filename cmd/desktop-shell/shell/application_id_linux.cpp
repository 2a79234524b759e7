#include "shell/application_id.hpp"

#include <X11/Xutil.h>
#include <gdk/gdkwayland.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace {

// GTK 3 names a plain window after the program, on X11 as it is made.
// Window managers read WM_CLASS as the window maps: the hook runs as it is
// about to.
gboolean onMap(GSignalInvocationHint *, guint, const GValue *params, gpointer) {
  auto *widget = static_cast<GtkWidget *>(g_value_get_object(&params[0]));
  GdkWindow *native = GTK_IS_WINDOW(widget) && gtk_widget_is_toplevel(widget)
                          ? gtk_widget_get_window(widget)
                          : nullptr;
  if (native != nullptr && GDK_IS_X11_WINDOW(native)) {
    XClassHint hint{const_cast<char *>(DESKTOP_SHELL_APP_ID),
                    const_cast<char *>(DESKTOP_SHELL_APP_ID)};
    XSetClassHint(gdk_x11_display_get_xdisplay(gdk_window_get_display(native)),
                  gdk_x11_window_get_xid(native), &hint);
  }
  return TRUE;
}

// Wayland's app_id can be set only once the toplevel exists, as the window
// shows; the compositor takes it with the first frame, drawn later.
void nameWaylandWindow(webview_t window) {
  auto *toplevel = static_cast<GtkWidget *>(
      webview_get_native_handle(window, WEBVIEW_NATIVE_HANDLE_KIND_UI_WINDOW));
  GdkWindow *native =
      toplevel != nullptr ? gtk_widget_get_window(toplevel) : nullptr;
  if (native != nullptr && GDK_IS_WAYLAND_WINDOW(native)) {
    gdk_wayland_window_set_application_id(native, DESKTOP_SHELL_APP_ID);
  }
}

} // namespace

webview_t createApplicationWindow(const char *title, int width, int height) {
  if (!gtk_init_check(nullptr, nullptr)) {
    return nullptr;
  }
  // The signal exists once the class does.
  gpointer widgetClass = g_type_class_ref(GTK_TYPE_WIDGET);
  const guint map = g_signal_lookup("map", GTK_TYPE_WIDGET);
  const gulong hook =
      g_signal_add_emission_hook(map, 0, onMap, nullptr, nullptr);
  webview_t window = webview_create_window(0, title, width, height);
  g_signal_remove_emission_hook(map, hook);
  g_type_class_unref(widgetClass);
  if (window != nullptr) {
    nameWaylandWindow(window);
  }
  return window;
}
