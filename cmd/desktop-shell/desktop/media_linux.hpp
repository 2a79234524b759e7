#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

// The microphone, the camera and the screen, for the application's pages
// only and only after the user said so in a question the window owns. An
// answer holds for the rest of the run and is written nowhere.

// The engine's media settings: capture and calls, where the engine was built
// with them.
void enableMediaAndCalls(WebKitSettings *settings);

// Keeps the user's answers for the view. Call once, before the first
// navigation.
void installMediaConsent(WebKitWebView *view, GtkWindow *window,
                         const std::string &application);

// Decides a request for a device, or for the devices' names: asks the user,
// answers from an earlier answer, or refuses. Returns false for any other
// request.
bool decideMedia(WebKitWebView *view, WebKitPermissionRequest *request);

// What permissions.query tells of "microphone" or "camera", as the decision
// would be; false for any other name.
bool mediaPermissionState(WebKitWebView *view, const char *name,
                          WebKitSecurityOrigin *origin,
                          WebKitPermissionState *state);
