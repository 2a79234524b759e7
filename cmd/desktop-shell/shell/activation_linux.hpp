#pragma once

#include <gtk/gtk.h>

#include <string>

// Raising a window on Wayland: the compositor raises one only for a token
// it gave out, the Wayland form of X11's user time.

// A new token of the compositor's for this application, tied to `surface`
// where one is given; "" where the display is not Wayland's, the compositor
// has no activation protocol or gives no answer in time.
std::string requestActivationToken(GdkDisplay *display,
                                   GdkWindow *surface = nullptr);

// Asks the compositor to raise and focus `window` with `token`; false where
// the window is not a Wayland one.
bool activateWithToken(GtkWindow *window, const std::string &token);
