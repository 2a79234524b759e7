#pragma once

#include <gtk/gtk.h>

// On Wayland a click on a notification raises the window with the token the
// notification service hands over just before it reports the click (its
// ActivationToken signal), else with one the shell asks the compositor for.

// From the first notification shown on, for the window's life: the tokens
// the service hands over. Once is enough.
void watchNotificationTokens(GtkWidget *window);

// Brings the window to the front after a click on a notification, once what
// the service sent before it reported the click has been read: on Wayland
// with the service's token (else one of the compositor's), on X11 with the
// server's time.
void raiseAfterNotificationClick(GtkWindow *window);
