#include "desktop/notifications_linux.hpp"

#include "desktop/notification_activation_linux.hpp"
#include "links/origin_script_linux.hpp"

#include "notification_events_script.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace {

constexpr const char *serviceName = "org.freedesktop.Notifications";
constexpr const char *servicePath = "/org/freedesktop/Notifications";
constexpr const char *ownerKey = "desktop-shell-notifications";
// A bubble shows a line of title and a few of body; a page's longer text
// stays in the page.
constexpr glong titleCharacters = 120;
constexpr glong bodyCharacters = 1000;
// A burst shows its newest few; older ones make way for them. The service
// is sent at most that many a second, so a page's loop of hundreds reaches
// it as a few.
constexpr std::size_t onScreen = 3;
constexpr gint64 perSecond = G_USEC_PER_SEC;
// Notify's timeouts: the service's own, or until the user dismisses it,
// where the service keeps notifications that long.
constexpr gint32 serviceDecides = -1;
constexpr gint32 neverExpires = 0;

// One of the page's notifications on its way to the service or shown there.
struct Bubble {
  WebKitNotification *note;
  // What the page script wrote in the engine's tag: its token for the
  // notification, whether it stays until the user dismisses it, and the
  // page's own tag.
  std::string token;
  std::string tag;
  bool stays = false;
  // The service's number for it, once it answered; 0 before.
  guint32 id = 0;
  // The older bubble of the same tag it takes the place of.
  guint32 replaces = 0;
  bool sent = false;
};

// Owned by the view: the bubbles, the service's connection and its signals.
struct Notifications {
  WebKitWebView *view;
  GtkWindow *window;
  GCancellable *cancellable = g_cancellable_new();
  GDBusConnection *bus = nullptr;
  bool connecting = false;
  // Whether the service reads the body as markup, once it said.
  std::optional<bool> markup;
  bool askingCapabilities = false;
  guint flush = 0;
  guint subscriptions[2] = {0, 0};
  // Oldest first, at most onScreen.
  std::deque<Bubble> bubbles;
  // When the last few were sent, oldest first.
  std::deque<gint64> sends;

  Notifications(WebKitWebView *v, GtkWindow *w) : view(v), window(w) {}
  Notifications(const Notifications &) = delete;
  Notifications &operator=(const Notifications &) = delete;
  ~Notifications();
};

void forget(Notifications *self, const Bubble &bubble);
void withdraw(Notifications *self, guint32 id);

Notifications::~Notifications() {
  g_cancellable_cancel(cancellable);
  if (flush != 0) {
    g_source_remove(flush);
  }
  // A page's notifications end with it, as in a browser's tab: nothing is
  // left on the desktop that the program can no longer answer.
  for (Bubble &bubble : bubbles) {
    withdraw(this, bubble.id);
    forget(this, bubble);
  }
  if (bus != nullptr) {
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    for (guint subscription : subscriptions) {
      g_dbus_connection_signal_unsubscribe(bus, subscription);
    }
    g_object_unref(bus);
  }
  g_object_unref(cancellable);
}

// Plain text within its length, cut between characters; the service gets
// valid UTF-8, which the bus demands.
std::string cut(const char *text, glong characters) {
  gchar *valid = g_utf8_make_valid(text != nullptr ? text : "", -1);
  std::string out;
  if (g_utf8_strlen(valid, -1) > characters) {
    const gchar *end = g_utf8_offset_to_pointer(valid, characters - 1);
    out.assign(valid, static_cast<std::size_t>(end - valid));
    out += "\u2026";
  } else {
    out = valid;
  }
  g_free(valid);
  return out;
}

// A service that reads markup in the body would otherwise show "a < b"
// wrong and make a page's <a href> a live link in the desktop's bubble.
std::string asBody(const char *text, bool markup) {
  std::string plain = cut(text, bodyCharacters);
  if (!markup) {
    return plain;
  }
  gchar *escaped = g_markup_escape_text(plain.c_str(), -1);
  plain = escaped;
  g_free(escaped);
  return plain;
}

// The page script's tag: "desktop-shell:TOKEN:FLAGS:TAG", FLAGS "r" when the
// notification stays until dismissed.
void readTag(Bubble &bubble) {
  const char *given = webkit_notification_get_tag(bubble.note);
  std::string tag = given != nullptr ? given : "";
  constexpr std::string_view prefix = "desktop-shell:";
  const std::size_t token = tag.find(':', prefix.size());
  const std::size_t flags =
      token == std::string::npos ? token : tag.find(':', token + 1);
  if (tag.compare(0, prefix.size(), prefix) != 0 ||
      flags == std::string::npos) {
    bubble.tag = tag;
    return;
  }
  bubble.token = tag.substr(prefix.size(), token - prefix.size());
  bubble.stays = tag.compare(token + 1, flags - token - 1, "r") == 0;
  bubble.tag = tag.substr(flags + 1);
}

// The page hears "show" once the service showed it, "error" when it will
// not be shown; the script of the page's main frame finds it by its token.
void tell(Notifications *self, const Bubble &bubble, const char *outcome) {
  if (bubble.token.empty()) {
    return;
  }
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&arguments, "{sv}", "token",
                        g_variant_new_string(bubble.token.c_str()));
  g_variant_builder_add(&arguments, "{sv}", "outcome",
                        g_variant_new_string(outcome));
  webkit_web_view_call_async_javascript_function(
      self->view,
      "const tell = window[Symbol.for('desktop-shell.notification')];\n"
      "if (typeof tell === 'function') tell(token, outcome);",
      -1, g_variant_builder_end(&arguments), nullptr, nullptr, nullptr, nullptr,
      nullptr);
}

std::deque<Bubble>::iterator findNote(Notifications *self,
                                      WebKitNotification *note) {
  return std::find_if(self->bubbles.begin(), self->bubbles.end(),
                      [note](const Bubble &b) { return b.note == note; });
}

std::deque<Bubble>::iterator findId(Notifications *self, guint32 id) {
  return std::find_if(self->bubbles.begin(), self->bubbles.end(),
                      [id](const Bubble &b) { return id != 0 && b.id == id; });
}

void withdraw(Notifications *self, guint32 id) {
  if (self->bus == nullptr || id == 0) {
    return;
  }
  g_dbus_connection_call(self->bus, serviceName, servicePath, serviceName,
                         "CloseNotification", g_variant_new("(u)", id), nullptr,
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

// Lets go of the page's notification without telling the page.
void forget(Notifications *self, const Bubble &bubble) {
  g_signal_handlers_disconnect_by_data(bubble.note, self);
  g_object_unref(bubble.note);
}

// The page hears "close": its notification is no longer on the desktop.
void end(Notifications *self, std::deque<Bubble>::iterator at) {
  WebKitNotification *note = g_object_ref(at->note);
  forget(self, *at);
  self->bubbles.erase(at);
  webkit_notification_close(note);
  g_object_unref(note);
}

// The user clicked the bubble: the page hears "click", and the window comes
// to the front.
void activate(Notifications *self, const Bubble &bubble) {
  webkit_notification_clicked(bubble.note);
  raiseAfterNotificationClick(self->window);
}

void onServiceSignal(GDBusConnection *, const gchar *, const gchar *,
                     const gchar *, const gchar *signal, GVariant *parameters,
                     gpointer data) {
  auto *self = static_cast<Notifications *>(data);
  guint32 id = 0;
  if (g_strcmp0(signal, "ActionInvoked") == 0 &&
      g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    const gchar *action = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &action);
    const auto at = findId(self, id);
    if (at != self->bubbles.end() && g_strcmp0(action, "default") == 0) {
      activate(self, *at);
    }
  } else if (g_strcmp0(signal, "NotificationClosed") == 0 &&
             g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
    guint32 reason = 0;
    g_variant_get(parameters, "(uu)", &id, &reason);
    const auto at = findId(self, id);
    if (at != self->bubbles.end()) {
      end(self, at);
    }
  }
}

void subscribe(Notifications *self) {
  const char *signals[] = {"ActionInvoked", "NotificationClosed"};
  for (int i = 0; i < 2; ++i) {
    self->subscriptions[i] = g_dbus_connection_signal_subscribe(
        self->bus, serviceName, serviceName, signals[i], servicePath, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, onServiceSignal, self, nullptr);
  }
}

void scheduleFlush(Notifications *self, guint delay = 0);

// The service's answer to one Notify: its number for the bubble, or a
// refusal, which the page hears as the notification's end.
void onNotified(GObject *bus, GAsyncResult *result, gpointer data) {
  auto *note = static_cast<WebKitNotification *>(data);
  GError *error = nullptr;
  GVariant *reply =
      g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    g_error_free(error);
    g_object_unref(note);
    return;
  }
  auto *self =
      static_cast<Notifications *>(g_object_get_data(G_OBJECT(note), ownerKey));
  const auto at = findNote(self, note);
  guint32 id = 0;
  if (reply != nullptr) {
    g_variant_get(reply, "(u)", &id);
    g_variant_unref(reply);
  }
  if (at == self->bubbles.end()) {
    // Closed or made way while the service answered.
    withdraw(self, id);
  } else if (error != nullptr) {
    tell(self, *at, "error");
    end(self, at);
  } else {
    at->id = id;
    tell(self, *at, "show");
  }
  g_clear_error(&error);
  g_object_unref(note);
}

void send(Notifications *self, Bubble &bubble) {
  bubble.sent = true;
  const std::string title =
      cut(webkit_notification_get_title(bubble.note), titleCharacters);
  const std::string body =
      asBody(webkit_notification_get_body(bubble.note), *self->markup);
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&actions, "s", "default");
  g_variant_builder_add(&actions, "s", "Open");
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                        g_variant_new_string(DESKTOP_SHELL_APP_ID));
  // The page's owner is the one who finds it when the answer comes.
  g_object_set_data(G_OBJECT(bubble.note), ownerKey, self);
  g_dbus_connection_call(
      self->bus, serviceName, servicePath, serviceName, "Notify",
      g_variant_new("(susssasa{sv}i)", g_get_prgname(), bubble.replaces,
                    DESKTOP_SHELL_APP_ID, title.c_str(), body.c_str(), &actions,
                    &hints, bubble.stays ? neverExpires : serviceDecides),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, self->cancellable,
      onNotified, g_object_ref(bubble.note));
}

void onCapabilities(GObject *bus, GAsyncResult *result, gpointer data) {
  GError *error = nullptr;
  GVariant *reply =
      g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    g_error_free(error);
    return;
  }
  auto *self = static_cast<Notifications *>(data);
  self->askingCapabilities = false;
  // A service that does not say is taken to read markup: escaped text is
  // still readable, live markup is not harmless.
  bool markup = true;
  if (reply != nullptr) {
    GVariantIter *iter = nullptr;
    const gchar *capability = nullptr;
    g_variant_get(reply, "(as)", &iter);
    markup = false;
    while (g_variant_iter_next(iter, "&s", &capability)) {
      markup = markup || g_str_has_prefix(capability, "body-markup") ||
               g_str_has_prefix(capability, "body-hyperlinks") ||
               g_str_has_prefix(capability, "body-images");
    }
    g_variant_iter_free(iter);
    g_variant_unref(reply);
  }
  g_clear_error(&error);
  self->markup = markup;
  scheduleFlush(self);
}

void onBus(GObject *, GAsyncResult *result, gpointer data) {
  GError *error = nullptr;
  GDBusConnection *bus = g_bus_get_finish(result, &error);
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    g_error_free(error);
    return;
  }
  auto *self = static_cast<Notifications *>(data);
  self->connecting = false;
  if (bus == nullptr) {
    // No session bus: nothing can be shown, and the pages hear so.
    g_error_free(error);
    while (!self->bubbles.empty()) {
      tell(self, self->bubbles.front(), "error");
      end(self, self->bubbles.begin());
    }
    return;
  }
  self->bus = bus;
  subscribe(self);
  watchNotificationTokens(GTK_WIDGET(self->window));
  scheduleFlush(self);
}

// Sends the waiting bubbles, oldest first, as many as the rate allows; the
// rest wait for the next slot, and newer ones take their place meanwhile.
void sendWithinRate(Notifications *self) {
  const gint64 now = g_get_monotonic_time();
  while (!self->sends.empty() && now - self->sends.front() >= perSecond) {
    self->sends.pop_front();
  }
  for (Bubble &bubble : self->bubbles) {
    if (bubble.sent) {
      continue;
    }
    if (self->sends.size() >= onScreen) {
      const gint64 wait = self->sends.front() + perSecond - now;
      scheduleFlush(self, static_cast<guint>(wait / 1000 + 1));
      return;
    }
    self->sends.push_back(now);
    send(self, bubble);
  }
}

gboolean flushBubbles(gpointer data) {
  auto *self = static_cast<Notifications *>(data);
  self->flush = 0;
  if (self->bus == nullptr) {
    if (!self->connecting) {
      self->connecting = true;
      g_bus_get(G_BUS_TYPE_SESSION, self->cancellable, onBus, self);
    }
  } else if (!self->markup) {
    if (!self->askingCapabilities) {
      self->askingCapabilities = true;
      g_dbus_connection_call(self->bus, serviceName, servicePath, serviceName,
                             "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
                             G_DBUS_CALL_FLAGS_NONE, -1, self->cancellable,
                             onCapabilities, self);
    }
  } else {
    sendWithinRate(self);
  }
  return G_SOURCE_REMOVE;
}

void scheduleFlush(Notifications *self, guint delay) {
  if (self->flush == 0) {
    self->flush = delay == 0 ? g_idle_add(flushBubbles, self)
                             : g_timeout_add(delay, flushBubbles, self);
  }
}

// The page closed it, or left.
void onPageClosed(WebKitNotification *note, gpointer data) {
  auto *self = static_cast<Notifications *>(data);
  const auto at = findNote(self, note);
  if (at != self->bubbles.end()) {
    const guint32 id = at->id;
    forget(self, *at);
    self->bubbles.erase(at);
    withdraw(self, id);
  }
}

gboolean onShowNotification(WebKitWebView *, WebKitNotification *note,
                            gpointer data) {
  auto *self = static_cast<Notifications *>(data);
  Bubble bubble{WEBKIT_NOTIFICATION(g_object_ref(note)), {}, {}, false};
  readTag(bubble);
  const std::string &tag = bubble.tag;
  const auto same =
      tag.empty()
          ? self->bubbles.end()
          : std::find_if(self->bubbles.begin(), self->bubbles.end(),
                         [&tag](const Bubble &b) { return b.tag == tag; });
  if (same != self->bubbles.end()) {
    // In the older one's place on the desktop, when it is shown there.
    bubble.replaces = same->id;
    if (!same->sent) {
      tell(self, *same, "error");
    }
    end(self, same);
  }
  self->bubbles.push_back(bubble);
  g_signal_connect(note, "closed", G_CALLBACK(onPageClosed), self);
  while (self->bubbles.size() > onScreen) {
    const Bubble &oldest = self->bubbles.front();
    if (!oldest.sent) {
      tell(self, oldest, "error");
    }
    withdraw(self, oldest.id);
    end(self, self->bubbles.begin());
  }
  scheduleFlush(self);
  return TRUE;
}

} // namespace

void showNotifications(WebKitWebView *view, GtkWindow *window,
                       const std::string &application) {
  addOriginScript(view, notificationEventsScript, application);
  auto *self = new Notifications(view, window);
  g_object_set_data_full(G_OBJECT(view), ownerKey, self, [](gpointer data) {
    delete static_cast<Notifications *>(data);
  });
  g_signal_connect(view, "show-notification", G_CALLBACK(onShowNotification),
                   self);
}
