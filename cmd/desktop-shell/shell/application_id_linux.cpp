#include "shell/application_id.hpp"

#include <gdk/gdkwayland.h>
#include <gtk/gtk.h>

// GTK's start sets the class from the program's name, and the window takes
// it as it is made.
void nameProgramClass() {
  if (gtk_init_check(nullptr, nullptr)) {
    gdk_set_program_class(DESKTOP_SHELL_APP_ID);
  }
}

void nameWindowApplication(webview_t window) {
  auto *toplevel = static_cast<GtkWidget *>(
      webview_get_native_handle(window, WEBVIEW_NATIVE_HANDLE_KIND_UI_WINDOW));
  GdkWindow *native =
      toplevel != nullptr ? gtk_widget_get_window(toplevel) : nullptr;
  // GTK 3 names a plain window's toplevel after the program.
  if (native != nullptr && GDK_IS_WAYLAND_WINDOW(native)) {
    gdk_wayland_window_set_application_id(native, DESKTOP_SHELL_APP_ID);
  }
}
