/*
 * Remembers the newest activation token the notification service broadcasts and spends it when the
 * window is raised after a click. On Wayland, watchNotificationTokens attaches a listener to the
 * window, and its signal handler overwrites the stored token as signals arrive.
 * raiseAfterNotificationClick queues a one-shot idle callback that takes that token, or requests
 * one if none is usable, and activates the window with it. Elsewhere, or before the window has a
 * native surface, the callback presents the window with a timestamp instead.
 */
#include "desktop/notification_activation_linux.hpp"

#include "shell/activation_linux.hpp"

#include <gdk/gdkwayland.h>
#include <gdk/gdkx.h>

#include <chrono>
#include <memory>
#include <string>

namespace {

constexpr const char *tokensKey = "desktop-shell-notification-tokens";
// A token comes right before the click it is for; one older than this
// belongs to another click, of another program's notification perhaps.
constexpr std::chrono::seconds tokenFreshFor{5};

// The subscription to the service's signal and the last token it gave.
class NotificationTokens {
public:
  // Takes over the caller's reference to the bus, released in the destructor. The subscription
  // holds this object's address, so it must not be copied.
  explicit NotificationTokens(GDBusConnection *bus) : bus_(bus) {
    subscription_ = g_dbus_connection_signal_subscribe(
        bus_, "org.freedesktop.Notifications", "org.freedesktop.Notifications",
        "ActivationToken", "/org/freedesktop/Notifications", nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, onToken, this, nullptr);
  }
  ~NotificationTokens() {
    g_dbus_connection_signal_unsubscribe(bus_, subscription_);
    g_object_unref(bus_);
  }
  NotificationTokens(const NotificationTokens &) = delete;
  NotificationTokens &operator=(const NotificationTokens &) = delete;

  // The last token, once, while it is fresh.
  std::string take() {
    std::string token;
    if (std::chrono::steady_clock::now() - received_ < tokenFreshFor) {
      token.swap(token_);
    }
    // Cleared even when stale, so no token is handed out twice: one received at 10 s is returned
    // at 12 s, but at 16 s it is dropped and the result is empty.
    token_.clear();
    return token;
  }

private:
  static void onToken(GDBusConnection *, const char *, const char *,
                      const char *, const char *, GVariant *parameters,
                      gpointer self) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
      return;
    }
    const char *token = nullptr;
    // The notification's number is skipped. "&s" borrows the text from parameters, so it is copied
    // into token_ before the handler returns.
    g_variant_get(parameters, "(u&s)", nullptr, &token);
    auto *tokens = static_cast<NotificationTokens *>(self);
    tokens->token_ = token;
    tokens->received_ = std::chrono::steady_clock::now();
  }

  GDBusConnection *bus_;
  guint subscription_ = 0;
  std::string token_;
  std::chrono::steady_clock::time_point received_;
};

} // namespace

void watchNotificationTokens(GtkWidget *window) {
  GdkDisplay *display = gtk_widget_get_display(window);
  if (!GDK_IS_WAYLAND_DISPLAY(display) ||
      g_object_get_data(G_OBJECT(window), tokensKey) != nullptr) {
    return;
  }
  // The shell has just reached the service on this bus: it is there.
  GDBusConnection *bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  // Nothing is stored on failure, so a later call tries again.
  if (bus == nullptr) {
    return;
  }
  g_object_set_data_full(G_OBJECT(window), tokensKey,
                         new NotificationTokens(bus), [](gpointer tokens) {
                           delete static_cast<NotificationTokens *>(tokens);
                         });
}

namespace {

bool raiseForNotificationClick(GtkWindow *window) {
  GdkWindow *native = gtk_widget_get_window(GTK_WIDGET(window));
  if (native == nullptr || !GDK_IS_WAYLAND_WINDOW(native)) {
    return false;
  }
  auto *tokens = static_cast<NotificationTokens *>(
      g_object_get_data(G_OBJECT(window), tokensKey));
  std::string token = tokens != nullptr ? tokens->take() : std::string();
  // Empty when nothing is watching, or the token was stale or already taken.
  if (token.empty()) {
    token = requestActivationToken(gdk_window_get_display(native), native);
  }
  activateWithToken(window, token);
  return true;
}

guint32 presentTime(GtkWidget *window) {
  GdkWindow *native = gtk_widget_get_window(window);
  // On X11 a window manager refuses focus asked for without a time.
  if (native != nullptr && GDK_IS_X11_WINDOW(native)) {
    return gdk_x11_get_server_time(native);
  }
  return GDK_CURRENT_TIME;
}

gboolean raiseWindow(gpointer window) {
  if (!raiseForNotificationClick(GTK_WINDOW(window))) {
    gtk_window_present_with_time(GTK_WINDOW(window),
                                 presentTime(GTK_WIDGET(window)));
  }
  return G_SOURCE_REMOVE;
}

} // namespace

void raiseAfterNotificationClick(GtkWindow *window) {
  // Low priority lets bus signals already queued at default priority run first, so the token is
  // stored before take() looks for it. The reference keeps the window alive until the callback has
  // run.
  g_idle_add_full(G_PRIORITY_LOW, raiseWindow, g_object_ref(window),
                  g_object_unref);
}
