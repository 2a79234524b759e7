#include "shell/single_instance.hpp"

#include <gtk/gtk.h>

#include <string>

namespace {

constexpr const char *presentAction = "present";

// Only a bus that is there: GLib would otherwise start one through
// dbus-launch, a process that outlives the shell.
bool sessionBusThere() {
  const char *address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && address[0] != '\0') {
    return true;
  }
  const std::string socket = std::string(g_get_user_runtime_dir()) + "/bus";
  return g_file_test(socket.c_str(), G_FILE_TEST_EXISTS);
}

// The launcher's token lets the running window take the focus as if it had
// been started now.
const char *launchToken() {
  const char *token = g_getenv("XDG_ACTIVATION_TOKEN");
  if (token == nullptr || token[0] == '\0') {
    token = g_getenv("DESKTOP_STARTUP_ID");
  }
  return token != nullptr ? token : "";
}

void handOver(GApplication *app) {
  g_action_group_activate_action(G_ACTION_GROUP(app), presentAction,
                                 g_variant_new_string(launchToken()));
  g_dbus_connection_flush_sync(g_application_get_dbus_connection(app), nullptr,
                               nullptr);
}

void onPresent(GSimpleAction *, GVariant *token, gpointer window) {
  const char *id = g_variant_get_string(token, nullptr);
  if (id[0] != '\0') {
    // Presents the window with the launcher's time.
    gtk_window_set_startup_id(GTK_WINDOW(window), id);
  } else {
    gtk_window_present(GTK_WINDOW(window));
  }
}

} // namespace

OneWindow claimOneWindow() {
  if (!sessionBusThere()) {
    return {};
  }
  GApplication *app =
      g_application_new(DESKTOP_SHELL_APP_ID, G_APPLICATION_DEFAULT_FLAGS);
  GSimpleAction *present =
      g_simple_action_new(presentAction, G_VARIANT_TYPE_STRING);
  g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(present));
  g_object_unref(present);
  std::shared_ptr<void> claim(app, g_object_unref);
  if (!g_application_register(app, nullptr, nullptr)) {
    return {};
  }
  if (g_application_get_is_remote(app)) {
    handOver(app);
    return {true, 0, {}};
  }
  return {false, 0, std::move(claim)};
}

void presentOnLaterStarts(const OneWindow &oneWindow, webview_t window) {
  auto *toplevel =
      webview_get_native_handle(window, WEBVIEW_NATIVE_HANDLE_KIND_UI_WINDOW);
  if (!oneWindow.claim || toplevel == nullptr) {
    return;
  }
  GAction *present = g_action_map_lookup_action(
      G_ACTION_MAP(oneWindow.claim.get()), presentAction);
  g_signal_connect_object(present, "activate", G_CALLBACK(onPresent), toplevel,
                          GConnectFlags{});
}
