// How the shell has the engine draw: which GL drivers count as software
// rasterizers, what tells so before any GL is loaded, and the real engine's
// setting after the choice on this machine.

#include "shell/rendering.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

TEST(SoftwareGlDriver, OnlyMesasSoftwareRasterizersCount) {
  struct Case {
    const char *name;
    bool software;
  };
  const Case cases[] = {
      {"swrast", true},
      {"kms_swrast", true},
      {"llvmpipe", true},
      {"softpipe", true},
      // GPUs, a virtual machine's host GPU, and drivers that may sit on a GPU
      // or not: left to the engine.
      {"iris", false},
      {"radeonsi", false},
      {"nouveau", false},
      {"virtio_gpu", false},
      {"vmwgfx", false},
      {"d3d12", false},
      {"zink", false},
      // Unknown (not Mesa, or no answer) and near misses: never guessed.
      {"", false},
      {"SWRAST", false},
      {"swrast ", false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(isSoftwareGlDriver(c.name), c.software) << '"' << c.name << '"';
  }
}

TEST(SurelySoftwareGl, OnlyADisplayWithoutAWayToTheGpuAndMesaAlone) {
  struct Case {
    const char *what;
    GlFacts facts;
    bool sure;
  };
  const GlFacts xvfb{.x11 = true, .mesaVendors = 1};
  const auto with = [&xvfb](auto change) {
    GlFacts facts = xvfb;
    change(facts);
    return facts;
  };
  const Case cases[] = {
      {"X server without DRI, Mesa the one vendor", xvfb, true},
      {"two Mesa vendor files", with([](GlFacts &f) { f.mesaVendors = 2; }),
       true},
      {"neither X nor Wayland", with([](GlFacts &f) { f.x11 = false; }), false},
      {"Wayland compositor sharing no GPU buffers", with([](GlFacts &f) {
         f.x11 = false;
         f.wayland = true;
       }),
       true},
      {"Wayland compositor with wl_drm or linux-dmabuf", with([](GlFacts &f) {
         f.x11 = false;
         f.wayland = true;
         f.directRendering = true;
       }),
       false},
      {"Wayland with an override", with([](GlFacts &f) {
         f.x11 = false;
         f.wayland = true;
         f.driverOverride = true;
       }),
       false},
      {"DRI3 or DRI2: a GPU may be behind it",
       with([](GlFacts &f) { f.directRendering = true; }), false},
      {"an override of vendor or driver",
       with([](GlFacts &f) { f.driverOverride = true; }), false},
      {"another vendor beside Mesa",
       with([](GlFacts &f) { f.otherVendors = 1; }), false},
      {"another vendor alone", with([](GlFacts &f) {
         f.mesaVendors = 0;
         f.otherVendors = 1;
       }),
       false},
      {"no vendor file (no dispatch library, or another layout)",
       with([](GlFacts &f) { f.mesaVendors = 0; }), false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(surelySoftwareGl(c.facts), c.sure) << c.what;
  }
}

bool hasRenderNode() {
  std::error_code error;
  for (const auto &entry :
       std::filesystem::directory_iterator("/dev/dri", error)) {
    if (entry.path().filename().string().starts_with("renderD")) {
      return true;
    }
  }
  return false;
}

WebKitSettings *settingsOf(GtkWidget *view) {
  return webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
}

// Without a DRM render node Mesa has no GPU to use, so the GL here is a
// software one and the engine must be told not to composite with it. Xvfb
// offers no DRI, and the headless compositor of the Wayland run shares no GPU
// buffers, so the choice is made before the window, the cheap way, and the
// engine's own GL display, asked once the window exists, agrees.
TEST(ChooseRendering, RealEngineWithoutAGpuDrawsWithoutCompositing) {
  if (hasRenderNode()) {
    GTEST_SKIP() << "this machine has a GPU";
  }
  ASSERT_EQ(std::getenv("WEBKIT_DISABLE_COMPOSITING_MODE"), nullptr);
  const Rendering choice = chooseRendering();
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "a display is needed";
  EXPECT_EQ(choice, Rendering::withoutCompositing);
  EXPECT_STREQ(std::getenv("WEBKIT_DISABLE_COMPOSITING_MODE"), "1");
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget *view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);

  applyRendering(window, choice);

  EXPECT_EQ(webkit_settings_get_hardware_acceleration_policy(settingsOf(view)),
            WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  webkit_settings_set_hardware_acceleration_policy(
      settingsOf(view), WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS);
  applyRendering(window, Rendering::askEngineDisplay);
  EXPECT_EQ(webkit_settings_get_hardware_acceleration_policy(settingsOf(view)),
            WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  gtk_widget_destroy(window);
}

} // namespace
