#pragma once

#include <string_view>

// How the web engine draws the window's pages. Where the only GL is a software
// rasterizer, the engine's GL compositing is turned off: drawing through it
// there costs CPU time and memory for pages that look the same without it.
// Everywhere else the engine's own choice stands.
enum class Rendering {
  engineDefault,
  withoutCompositing,
  // Not known before the window exists: the engine's GL display tells.
  askEngineDisplay,
};

// Chooses before the window exists, while the engine can still be told the
// way it reads earliest, from what costs almost nothing to learn; opens the
// display the window will use. Call while no other thread runs.
Rendering chooseRendering();

// Applies the choice to the webview library's native window, before the
// first navigation.
void applyRendering(void *nativeWindow, Rendering rendering);

// True for the driver names of Mesa's software rasterizers, as
// eglGetDisplayDriverName gives them (swrast, kms_swrast) or as the
// rasterizers call themselves; false for every other name and for "".
bool isSoftwareGlDriver(std::string_view driverName);

// What tells, before any GL is loaded, that Mesa can only draw in software
// on an X or a Wayland display.
struct GlFacts {
  bool x11 = false;
  bool wayland = false;
  // The X server offers DRI3 or DRI2, or the Wayland compositor wl_drm or
  // linux-dmabuf, through which Mesa reaches a GPU.
  bool directRendering = false;
  // A variable that changes how the GL library picks its vendor or Mesa its
  // driver (__EGL_VENDOR_LIBRARY_*, MESA_LOADER_DRIVER_OVERRIDE, ...).
  bool driverOverride = false;
  // The EGL vendors the GL library would consult: Mesa's, and any other.
  int mesaVendors = 0;
  int otherVendors = 0;
};

// True only where the GL would surely be Mesa's software rasterizer: an X
// server without DRI3 or DRI2, or a compositor that shares no GPU buffers,
// Mesa the one EGL vendor, no override.
bool surelySoftwareGl(const GlFacts &facts);
