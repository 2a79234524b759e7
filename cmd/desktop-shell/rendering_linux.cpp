#include "rendering.hpp"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <gdk/gdkwayland.h>
#include <gdk/gdkx.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <string>

namespace {

// The EGL display the engine draws with: it asks for this same one (platform,
// native display, no attributes), so here it is already initialised and
// asking costs well under a millisecond.
EGLDisplay engineGlDisplay(GdkDisplay *display) {
  if (GDK_IS_X11_DISPLAY(display)) {
    return eglGetPlatformDisplay(
        EGL_PLATFORM_X11_KHR, gdk_x11_display_get_xdisplay(display), nullptr);
  }
  if (GDK_IS_WAYLAND_DISPLAY(display)) {
    return eglGetPlatformDisplay(EGL_PLATFORM_WAYLAND_KHR,
                                 gdk_wayland_display_get_wl_display(display),
                                 nullptr);
  }
  return EGL_NO_DISPLAY;
}

bool hasExtension(EGLDisplay egl, std::string_view name) {
  const char *list = eglQueryString(egl, EGL_EXTENSIONS);
  std::string_view rest = list != nullptr ? list : "";
  while (!rest.empty()) {
    const auto end = std::min(rest.find(' '), rest.size());
    if (rest.substr(0, end) == name) {
      return true;
    }
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  return false;
}

// Mesa's driver name for the display; "" where EGL is not Mesa's (the
// query is Mesa's own extension) or the display does not start.
std::string glDriverName(GdkDisplay *display) {
  EGLDisplay egl = engineGlDisplay(display);
  // Never terminated: the display is the engine's too.
  if (egl == EGL_NO_DISPLAY || !eglInitialize(egl, nullptr, nullptr) ||
      !hasExtension(egl, "EGL_MESA_query_driver")) {
    return {};
  }
  using DriverNameQuery = const char *(*)(EGLDisplay);
  auto query = reinterpret_cast<DriverNameQuery>(
      eglGetProcAddress("eglGetDisplayDriverName"));
  const char *name = query != nullptr ? query(egl) : nullptr;
  return name != nullptr ? name : "";
}

} // namespace

bool isSoftwareGlDriver(std::string_view driverName) {
  return driverName == "swrast" || driverName == "kms_swrast" ||
         driverName == "llvmpipe" || driverName == "softpipe";
}

void chooseRendering(void *nativeWindow) {
  GtkWidget *view = gtk_bin_get_child(GTK_BIN(nativeWindow));
  if (!WEBKIT_IS_WEB_VIEW(view) ||
      !isSoftwareGlDriver(glDriverName(gtk_widget_get_display(view)))) {
    return;
  }
  webkit_settings_set_hardware_acceleration_policy(
      webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
      WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}
