#include "frame_dialogs_script.hpp"
#include "links/application_origin.hpp"
#include "links/guard_state_linux.hpp"
#include "links/origin_script_linux.hpp"

#include <string>

namespace {

// The engine does not say which frame asks for a print, file or colour
// dialog. It opens while the window shows the application, within the
// user's action in a document of the application's origin; a frame of
// another origin that asks by itself, or on the user's action in it, gets
// none.
bool forTheApplication(const GuardState &state) {
  return isApplicationAction(state.action, UserAction::Clock::now()) &&
         isApplicationOrigin(state.application, state.committed);
}

// A password is asked only for the application's origin; any other site's
// challenge is refused, and its frame gets the 401.
gboolean onAuthenticate(WebKitWebView *view,
                        WebKitAuthenticationRequest *request, gpointer) {
  if (webkit_authentication_request_is_for_proxy(request)) {
    return FALSE;
  }
  WebKitSecurityOrigin *origin =
      webkit_authentication_request_get_security_origin(request);
  gchar *text =
      origin != nullptr ? webkit_security_origin_to_string(origin) : nullptr;
  const bool application =
      text != nullptr &&
      isApplicationOrigin(guardStateOf(view).application, text);
  g_free(text);
  if (origin != nullptr) {
    webkit_security_origin_unref(origin);
  }
  if (application) {
    return FALSE;
  }
  // Going on without credentials, not cancelling: the frame shows the 401.
  webkit_authentication_request_authenticate(request, nullptr);
  return TRUE;
}

gboolean onPrint(WebKitWebView *view, WebKitPrintOperation *, gpointer) {
  return !forTheApplication(guardStateOf(view));
}

gboolean onFileChooser(WebKitWebView *view, WebKitFileChooserRequest *request,
                       gpointer) {
  if (forTheApplication(guardStateOf(view))) {
    return FALSE;
  }
  webkit_file_chooser_request_cancel(request);
  return TRUE;
}

gboolean onColorChooser(WebKitWebView *view, WebKitColorChooserRequest *request,
                        gpointer) {
  if (forTheApplication(guardStateOf(view))) {
    return FALSE;
  }
  webkit_color_chooser_request_cancel(request);
  return TRUE;
}

// Alerts, confirmations and prompts while the window shows the application;
// frames of other origins have none (frame_dialogs.js). The question before
// leaving a page is the engine's own, in its own words, asked of whatever
// page the window shows: refused, it would keep the window on that page.
gboolean onScriptDialog(WebKitWebView *view, WebKitScriptDialog *dialog,
                        gpointer) {
  if (webkit_script_dialog_get_dialog_type(dialog) ==
      WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
    return FALSE;
  }
  const GuardState &state = guardStateOf(view);
  return !isApplicationOrigin(state.application, state.committed);
}

void installFrameDialogs(WebKitWebView *view, const std::string &application) {
  addOriginScript(view, frameDialogsScript, application);
}

} // namespace

void installDialogGuard(WebKitWebView *view) {
  installFrameDialogs(view, guardStateOf(view).application);
  g_signal_connect(view, "authenticate", G_CALLBACK(onAuthenticate), nullptr);
  g_signal_connect(view, "print", G_CALLBACK(onPrint), nullptr);
  g_signal_connect(view, "script-dialog", G_CALLBACK(onScriptDialog), nullptr);
  g_signal_connect(view, "run-file-chooser", G_CALLBACK(onFileChooser),
                   nullptr);
  g_signal_connect(view, "run-color-chooser", G_CALLBACK(onColorChooser),
                   nullptr);
}
