// The engine's media settings as the shell leaves them, read back from a
// real view in a display of its own: capture on, and WebRTC asked for, which
// an engine built without it keeps as a setting and does nothing with.

#include "desktop/media_linux.hpp"

#include <gtest/gtest.h>

namespace {

TEST(MediaSettings, CaptureAndCallsAreOnInTheEngine) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  auto *view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  installMediaConsent(view, GTK_WINDOW(window), "http://127.0.0.1:8000");
  WebKitSettings *settings = webkit_web_view_get_settings(view);
  EXPECT_TRUE(webkit_settings_get_enable_media_stream(settings));
  EXPECT_TRUE(webkit_settings_get_enable_webrtc(settings));
  gtk_widget_destroy(window);
}

} // namespace
