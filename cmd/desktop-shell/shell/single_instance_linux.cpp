#include "shell/single_instance.hpp"

#include "shell/activation_linux.hpp"

#include <gtk/gtk.h>

#include <cstdio>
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
  // With no address set, the socket "bus" in the user's runtime directory still counts as a bus.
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

// Started without one (from a terminal, a script): on Wayland a token of the
// compositor's, without which it raises no window.
std::string presentToken() {
  const std::string token = launchToken();
  if (!token.empty() || !gtk_init_check(nullptr, nullptr)) {
    return token;
  }
  return requestActivationToken(gdk_display_get_default());
}

void handOver(GApplication *app) {
  g_action_group_activate_action(G_ACTION_GROUP(app), presentAction,
                                 g_variant_new_string(presentToken().c_str()));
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

// How long a start waits for the session bus, and then for the start that
// holds the name, before it takes either for one that does not answer.
constexpr int answerMilliseconds = 5000;

struct BusWait {
  GDBusConnection *bus = nullptr;
  bool done = false;
};

void onBus(GObject *, GAsyncResult *result, gpointer data) {
  auto *wait = static_cast<BusWait *>(data);
  wait->bus = g_dbus_connection_new_for_address_finish(result, nullptr);
  wait->done = true;
}

void waitFor(GMainContext *context, const BusWait &wait, gint64 deadline) {
  while (!wait.done && g_get_monotonic_time() < deadline) {
    GSource *wake = g_timeout_source_new(
        static_cast<guint>((deadline - g_get_monotonic_time()) / 1000 + 1));
    g_source_set_callback(wake, G_SOURCE_FUNC(+[] { return G_SOURCE_REMOVE; }),
                          nullptr, nullptr);
    g_source_attach(wake, context);
    g_main_context_iteration(context, TRUE);
    g_source_destroy(wake);
    g_source_unref(wake);
  }
}

// A connection of its own to the session bus, or none where the bus does
// not answer in time: GLib's connection waits for ever on a bus that
// accepts and never speaks.
GDBusConnection *answeringSessionBus() {
  gchar *address =
      g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (address == nullptr) {
    return nullptr;
  }
  GMainContext *context = g_main_context_new();
  g_main_context_push_thread_default(context);
  auto *wait = new BusWait();
  GCancellable *cancel = g_cancellable_new();
  g_dbus_connection_new_for_address(
      address,
      static_cast<GDBusConnectionFlags>(
          G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, cancel, onBus, wait);
  g_free(address);
  const gint64 now = g_get_monotonic_time();
  waitFor(context, *wait, now + answerMilliseconds * G_TIME_SPAN_MILLISECOND);
  g_cancellable_cancel(cancel);
  // A cancelled connection ends at once; one that does not is left behind.
  waitFor(context, *wait, g_get_monotonic_time() + G_TIME_SPAN_SECOND);
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  g_object_unref(cancel);
  GDBusConnection *bus = wait->done ? wait->bus : nullptr;
  if (wait->done) {
    delete wait;
  }
  return bus;
}

// GTK, GLib and the engine's own processes find the session bus by this
// address and would wait for ever on one that never answers: an address
// where no bus can be makes it none for all of them at once. Set before the
// window and the engine's processes, while only GLib's idle workers run.
void forgetSessionBus() {
  g_setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/dev/null", TRUE);
}

// GApplication's object path for an id: dots become slashes, dashes
// underscores.
std::string objectPathOf(std::string id) {
  for (char &c : id) {
    c = c == '.' ? '/' : c == '-' ? '_' : c;
  }
  return "/" + id;
}

enum class Holder { none, answering, silent };

// Who holds the application's name: the bus says at once when nobody does;
// a start that holds it answers from its window's thread, unless it is
// stopped or hung.
Holder nameHolder(GDBusConnection *bus) {
  GError *error = nullptr;
  GVariant *reply = g_dbus_connection_call_sync(
      bus, DESKTOP_SHELL_APP_ID, objectPathOf(DESKTOP_SHELL_APP_ID).c_str(),
      "org.gtk.Actions", "List", nullptr, nullptr,
      G_DBUS_CALL_FLAGS_NO_AUTO_START, answerMilliseconds, nullptr, &error);
  if (reply != nullptr) {
    g_variant_unref(reply);
    return Holder::answering;
  }
  const bool silent = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
  g_error_free(error);
  return silent ? Holder::silent : Holder::none;
}

// The one message of a start that finds the running one hung: on standard
// error, and in a dialog where there is a display.
void reportNotAnswering() {
  constexpr const char *title = "VA Dorodu Dedudoz";
  constexpr const char *message =
      "VA Dorodu Dedudoz is already running but not answering.";
  constexpr const char *advice =
      "Wait for its window, or end it, and start VA Dorodu Dedudoz again.";
  std::fprintf(stderr, "desktop-shell: %s %s\n", message, advice);
  if (!gtk_init_check(nullptr, nullptr)) {
    return;
  }
  GtkWidget *dialog =
      gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                             GTK_BUTTONS_CLOSE, "%s", message);
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s",
                                           advice);
  gtk_window_set_title(GTK_WINDOW(dialog), title);
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

} // namespace

OneWindow claimOneWindow() {
  if (!sessionBusThere()) {
    return {};
  }
  GDBusConnection *bus = answeringSessionBus();
  if (bus == nullptr) {
    forgetSessionBus();
    return {};
  }
  const Holder holder = nameHolder(bus);
  g_object_unref(bus);
  if (holder == Holder::silent) {
    reportNotAnswering();
    return {true, 1, {}};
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
  // Bound to the window's lifetime: GObject drops the handler with the window, even if the claim
  // lives longer.
  g_signal_connect_object(present, "activate", G_CALLBACK(onPresent), toplevel,
                          GConnectFlags{});
}
