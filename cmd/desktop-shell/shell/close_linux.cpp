#include "shell/close.hpp"

#include <webkit2/webkit2.h>

namespace {

constexpr const char *stateKey = "desktop-shell-close";

struct CloseState {
  GtkWidget *window;
  // The user asked to close the window.
  bool asked = false;
  // The page answered that with the engine's confirmation.
  bool confirming = false;
};

CloseState &stateOf(gpointer view) {
  return *static_cast<CloseState *>(
      g_object_get_data(G_OBJECT(view), stateKey));
}

gboolean onDelete(GtkWidget *, GdkEvent *, gpointer view) {
  CloseState &state = stateOf(view);
  if (state.asked && !state.confirming) {
    // The page did not answer the last close: a hung page must not keep
    // the window open.
    return FALSE;
  }
  state.asked = true;
  state.confirming = false;
  webkit_web_view_try_close(WEBKIT_WEB_VIEW(view));
  return TRUE;
}

gboolean onScriptDialog(WebKitWebView *view, WebKitScriptDialog *dialog,
                        gpointer) {
  if (webkit_script_dialog_get_dialog_type(dialog) ==
      WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
    stateOf(view).confirming = true;
  }
  return FALSE;
}

// The page let the window close: it goes as a close always did. A page's own
// window.close() closes nothing, as before.
void onClose(WebKitWebView *view, gpointer) {
  CloseState &state = stateOf(view);
  if (state.asked) {
    gtk_widget_destroy(state.window);
  }
}

} // namespace

void askPageBeforeClose(webview_t window) {
  auto *view = static_cast<GtkWidget *>(webview_get_native_handle(
      window, WEBVIEW_NATIVE_HANDLE_KIND_BROWSER_CONTROLLER));
  auto *toplevel = static_cast<GtkWidget *>(
      webview_get_native_handle(window, WEBVIEW_NATIVE_HANDLE_KIND_UI_WINDOW));
  if (view == nullptr || toplevel == nullptr) {
    return;
  }
  g_object_set_data_full(
      G_OBJECT(view), stateKey, new CloseState{toplevel},
      [](gpointer state) { delete static_cast<CloseState *>(state); });
  g_signal_connect(toplevel, "delete-event", G_CALLBACK(onDelete), view);
  g_signal_connect(view, "script-dialog", G_CALLBACK(onScriptDialog), nullptr);
  g_signal_connect(view, "close", G_CALLBACK(onClose), nullptr);
}
