#pragma once

struct wl_display;

// Whether the compositor offers a way to share GPU buffers (wl_drm or
// linux-dmabuf), through which Mesa reaches a GPU on Wayland: without one
// Mesa draws in software. True where the compositor does not answer.
bool compositorSharesGpuBuffers(wl_display *display);
