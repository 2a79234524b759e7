/*
 * Speaks the xdg-activation protocol over GDK's own Wayland connection, either to obtain a token
 * or to spend one on a window. Both entry points build a short-lived Activation, whose constructor
 * blocks for one round trip while the registry listener binds the global. A token is then awaited
 * by reading the connection until its listener fills a string, whereas activation gets no reply
 * and leaves with the destructor's flush.
 */
#include "shell/activation_linux.hpp"

#include "xdg-activation-v1-client-protocol.h"

#include <gdk/gdkwayland.h>
#include <poll.h>

#include <chrono>
#include <cstring>
#include <memory>

namespace {

// The compositor answers a committed token at once; a start that hands over
// waits this long at most.
constexpr std::chrono::milliseconds tokenWait{500};

// The compositor's activation global, bound on a queue of its own so that
// GDK's events stay GDK's. Owns what it binds.
class Activation {
public:
  explicit Activation(wl_display *display)
      : display_(display), queue_(wl_display_create_queue(display)) {
    auto *wrapper = static_cast<wl_display *>(wl_proxy_create_wrapper(display));
    // A new proxy inherits its parent's queue, so the registry, the global bound from it and each
    // token request all land on queue_. Setting the queue on the display itself would move GDK's
    // events too.
    wl_proxy_set_queue(reinterpret_cast<wl_proxy *>(wrapper), queue_);
    wl_registry *registry = wl_display_get_registry(wrapper);
    wl_proxy_wrapper_destroy(wrapper);
    wl_registry_add_listener(registry, &registryListener, this);
    // onGlobal runs inside this call; if activation_ is still null afterwards, the compositor does
    // not offer the protocol.
    wl_display_roundtrip_queue(display_, queue_);
    wl_registry_destroy(registry);
  }
  ~Activation() {
    if (activation_ != nullptr) {
      xdg_activation_v1_destroy(activation_);
    }
    // Sends what is still buffered, such as the request from activateWithToken. The queue goes
    // last, after the proxies attached to it.
    wl_display_flush(display_);
    wl_event_queue_destroy(queue_);
  }
  Activation(const Activation &) = delete;
  Activation &operator=(const Activation &) = delete;

  xdg_activation_v1 *global() const { return activation_; }

  std::string token(wl_surface *surface) {
    if (activation_ == nullptr) {
      return {};
    }
    xdg_activation_token_v1 *request =
        xdg_activation_v1_get_activation_token(activation_);
    std::string answer;
    xdg_activation_token_v1_add_listener(request, &tokenListener, &answer);
    xdg_activation_token_v1_set_app_id(request, DESKTOP_SHELL_APP_ID);
    if (surface != nullptr) {
      xdg_activation_token_v1_set_surface(request, surface);
    }
    xdg_activation_token_v1_commit(request);
    waitFor(answer);
    // The listener writes into the local string, so the request must be gone before that string's
    // lifetime ends.
    xdg_activation_token_v1_destroy(request);
    return answer;
  }

private:
  static void onGlobal(void *data, wl_registry *registry, uint32_t name,
                       const char *interface, uint32_t) {
    auto *self = static_cast<Activation *>(data);
    if (std::strcmp(interface, xdg_activation_v1_interface.name) == 0 &&
        self->activation_ == nullptr) {
      self->activation_ = static_cast<xdg_activation_v1 *>(
          wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1));
    }
  }
  static void onGlobalRemove(void *, wl_registry *, uint32_t) {}
  static void onDone(void *data, xdg_activation_token_v1 *, const char *token) {
    *static_cast<std::string *>(data) = token;
  }
  static constexpr wl_registry_listener registryListener{onGlobal,
                                                         onGlobalRemove};
  static constexpr xdg_activation_token_v1_listener tokenListener{onDone};

  // Reads the display until the answer is there, the wait is over or the
  // connection fails.
  void waitFor(const std::string &answer) {
    using clock = std::chrono::steady_clock;
    // One deadline covers the whole loop: if other events wake it after 200 ms, the next poll gets
    // at most 300 ms.
    const auto deadline = clock::now() + tokenWait;
    while (answer.empty()) {
      if (wl_display_dispatch_queue_pending(display_, queue_) < 0) {
        return;
      }
      // Nonzero means events are already queued, so they are dispatched before any sleep.
      if (!answer.empty() || wl_display_prepare_read_queue(display_, queue_)) {
        continue;
      }
      // The commit may still be in the client's buffer; unsent, it would get no answer.
      wl_display_flush(display_);
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - clock::now());
      pollfd ready{wl_display_get_fd(display_), POLLIN, 0};
      if (left.count() <= 0 || poll(&ready, 1, int(left.count())) <= 0) {
        // A prepared read must be either read or cancelled, or other readers of the connection
        // would block.
        wl_display_cancel_read(display_);
        return;
      }
      if (wl_display_read_events(display_) < 0) {
        return;
      }
    }
  }

  wl_display *display_;
  wl_event_queue *queue_;
  xdg_activation_v1 *activation_ = nullptr;
};

} // namespace

std::string requestActivationToken(GdkDisplay *display, GdkWindow *surface) {
  if (display == nullptr || !GDK_IS_WAYLAND_DISPLAY(display)) {
    return {};
  }
  Activation activation(gdk_wayland_display_get_wl_display(display));
  return activation.token(surface != nullptr && GDK_IS_WAYLAND_WINDOW(surface)
                              ? gdk_wayland_window_get_wl_surface(surface)
                              : nullptr);
}

bool activateWithToken(GtkWindow *window, const std::string &token) {
  GdkWindow *native = gtk_widget_get_window(GTK_WIDGET(window));
  // The GdkWindow is null until the widget is realized.
  if (native == nullptr || !GDK_IS_WAYLAND_WINDOW(native) || token.empty()) {
    return false;
  }
  Activation activation(
      gdk_wayland_display_get_wl_display(gdk_window_get_display(native)));
  if (activation.global() == nullptr) {
    return false;
  }
  xdg_activation_v1_activate(activation.global(), token.c_str(),
                             gdk_wayland_window_get_wl_surface(native));
  // True says the request was made, not that the compositor raised the window.
  return true;
}
