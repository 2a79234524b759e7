#pragma once

#include <gtk/gtk.h>

// On Wayland a click on a notification raises the window with the token the
// notification service hands over just before it reports the click (its
// ActivationToken signal), else with one the shell asks the compositor for.

// From the first notification shown on, for the window's life: the tokens
// the service hands over. Once is enough.
void watchNotificationTokens(GtkWidget *window);

// Raises the window after a click on a notification; false where the window
// is not a Wayland one, which X11 raises with the server's time.
bool raiseForNotificationClick(GtkWindow *window);
