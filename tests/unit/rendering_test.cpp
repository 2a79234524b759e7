// How the shell has the engine draw: which GL drivers count as software
// rasterizers, and the real engine's setting after the choice on this machine.

#include "rendering.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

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

// Without a DRM render node Mesa has no GPU to use, so the GL here is a
// software one and the engine must be told not to composite with it.
TEST(ChooseRendering, RealEngineWithoutAGpuDrawsWithoutCompositing) {
  if (hasRenderNode()) {
    GTEST_SKIP() << "this machine has a GPU";
  }
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "a display is needed";
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget *view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);

  chooseRendering(window);

  EXPECT_EQ(webkit_settings_get_hardware_acceleration_policy(
                webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view))),
            WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  gtk_widget_destroy(window);
}

} // namespace
