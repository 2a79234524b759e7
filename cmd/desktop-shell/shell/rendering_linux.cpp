#include "shell/rendering.hpp"

#include "shell/engine_environment.hpp"
#include "shell/rendering_wayland.hpp"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <X11/Xlib.h>
#include <gdk/gdkwayland.h>
#include <gdk/gdkx.h>
#include <webkit2/webkit2.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <string>

namespace {

// The EGL display the engine draws with: it asks for this same one (platform,
// native display, no attributes). Unless the environment turned its
// compositing off, the engine has initialised it by the time the window
// exists, and asking then costs well under a millisecond.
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

// Without DRI3 and DRI2 Mesa has no way to a GPU through an X server.
bool offersDirectRendering(Display *x) {
  int opcode = 0;
  int event = 0;
  int error = 0;
  return XQueryExtension(x, "DRI3", &opcode, &event, &error) ||
         XQueryExtension(x, "DRI2", &opcode, &event, &error);
}

bool driverOverridden() {
  constexpr const char *overrides[] = {
      "__EGL_VENDOR_LIBRARY_FILENAMES",
      "__EGL_VENDOR_LIBRARY_DIRS",
      "MESA_LOADER_DRIVER_OVERRIDE",
      "LIBGL_DRIVERS_PATH",
      "GALLIUM_DRIVER",
  };
  return std::any_of(std::begin(overrides), std::end(overrides),
                     [](const char *name) { return std::getenv(name); });
}

// Whether a vendor file names Mesa's library ("library_path").
bool namesMesa(int dir, const char *name) {
  char text[4096];
  const int fd = openat(dir, name, O_RDONLY | O_CLOEXEC);
  const ssize_t size = fd >= 0 ? read(fd, text, sizeof text) : -1;
  if (fd >= 0) {
    close(fd);
  }
  const std::string_view file(text, size > 0 ? size : 0);
  constexpr std::string_view key = "\"library_path\"";
  constexpr auto none = std::string_view::npos;
  auto at = file.find(key);
  at = at == none ? none : file.find(':', at + key.size());
  const auto open = at == none ? none : file.find('"', at);
  const auto end = open == none ? none : file.find('"', open + 1);
  if (end == none) {
    return false;
  }
  const std::string_view library = file.substr(open + 1, end - open - 1);
  return library.substr(library.rfind('/') + 1) == "libEGL_mesa.so.0";
}

// Counts the vendor files that the GL dispatch library (libglvnd) reads where
// no variable points it elsewhere.
void countEglVendors(GlFacts &facts) {
  for (const char *path :
       {"/etc/glvnd/egl_vendor.d", "/usr/share/glvnd/egl_vendor.d"}) {
    DIR *dir = opendir(path);
    while (const dirent *entry = dir != nullptr ? readdir(dir) : nullptr) {
      if (std::string_view(entry->d_name).ends_with(".json")) {
        ++(namesMesa(dirfd(dir), entry->d_name) ? facts.mesaVendors
                                                : facts.otherVendors);
      }
    }
    if (dir != nullptr) {
      closedir(dir);
    }
  }
}

GlFacts glFacts(GdkDisplay *display) {
  GlFacts facts;
  facts.x11 = GDK_IS_X11_DISPLAY(display);
  facts.wayland = GDK_IS_WAYLAND_DISPLAY(display);
  if (facts.x11) {
    facts.directRendering =
        offersDirectRendering(gdk_x11_display_get_xdisplay(display));
  } else if (facts.wayland) {
    facts.directRendering =
        compositorSharesGpuBuffers(gdk_wayland_display_get_wl_display(display));
  }
  if (facts.x11 || facts.wayland) {
    facts.driverOverride = driverOverridden();
    countEglVendors(facts);
  }
  return facts;
}

} // namespace

bool isSoftwareGlDriver(std::string_view driverName) {
  return driverName == "swrast" || driverName == "kms_swrast" ||
         driverName == "llvmpipe" || driverName == "softpipe";
}

bool surelySoftwareGl(const GlFacts &facts) {
  return (facts.x11 || facts.wayland) && !facts.directRendering &&
         !facts.driverOverride && facts.mesaVendors > 0 &&
         facts.otherVendors == 0;
}

// The engine reads WEBKIT_DISABLE_COMPOSITING_MODE as its context is made,
// before it starts its processes; left unset, it readies its GL then, ahead
// of them. Asking EGL which driver it has would load the driver ahead of them
// too, so where the display server and the vendor files already tell, they
// decide.
Rendering chooseRendering() {
  const char *disable = std::getenv("WEBKIT_DISABLE_COMPOSITING_MODE");
  if (disable != nullptr && std::string_view(disable) != "0") {
    // The user's environment turned it off already.
    return Rendering::withoutCompositing;
  }
  if (!gtk_init_check(nullptr, nullptr)) {
    return Rendering::engineDefault;
  }
  if (disable != nullptr || std::getenv("WEBKIT_FORCE_COMPOSITING_MODE") ||
      !surelySoftwareGl(glFacts(gdk_display_get_default()))) {
    return Rendering::askEngineDisplay;
  }
  disableEngineCompositing();
  return Rendering::withoutCompositing;
}

void applyRendering(void *nativeWindow, Rendering rendering) {
  GtkWidget *view = gtk_bin_get_child(GTK_BIN(nativeWindow));
  if (!WEBKIT_IS_WEB_VIEW(view)) {
    return;
  }
  if (rendering == Rendering::askEngineDisplay) {
    rendering = isSoftwareGlDriver(glDriverName(gtk_widget_get_display(view)))
                    ? Rendering::withoutCompositing
                    : Rendering::engineDefault;
  }
  if (rendering == Rendering::withoutCompositing) {
    webkit_settings_set_hardware_acceleration_policy(
        webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
        WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
}
