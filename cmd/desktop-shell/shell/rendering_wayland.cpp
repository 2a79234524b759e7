/*
 * Lists the compositor's globals through a short-lived registry and sets one flag, a local of the
 * calling function, when a buffer-sharing interface is among them.
 */
#include "shell/rendering_wayland.hpp"

#include <wayland-client.h>

#include <cstring>

namespace {

void onGlobal(void *shares, wl_registry *, uint32_t, const char *interface,
              uint32_t) {
  if (std::strcmp(interface, "wl_drm") == 0 ||
      std::strcmp(interface, "zwp_linux_dmabuf_v1") == 0) {
    *static_cast<bool *>(shares) = true;
  }
}

void onGlobalRemove(void *, wl_registry *, uint32_t) {}

constexpr wl_registry_listener listener{onGlobal, onGlobalRemove};

} // namespace

// One round trip on a queue of its own, so that GDK's events stay GDK's.
bool compositorSharesGpuBuffers(wl_display *display) {
  wl_event_queue *queue = wl_display_create_queue(display);
  auto *wrapper = static_cast<wl_display *>(wl_proxy_create_wrapper(display));
  // A new proxy inherits the queue of the object it is made from, so the registry is on this queue
  // from its creation. Moving it afterwards could let another reader of the default queue dispatch
  // its first events.
  wl_proxy_set_queue(reinterpret_cast<wl_proxy *>(wrapper), queue);
  wl_registry *registry = wl_display_get_registry(wrapper);
  wl_proxy_wrapper_destroy(wrapper);
  bool shares = false;
  wl_registry_add_listener(registry, &listener, &shares);
  const bool answered = wl_display_roundtrip_queue(display, queue) >= 0;
  wl_registry_destroy(registry);
  wl_event_queue_destroy(queue);
  return shares || !answered;
}
