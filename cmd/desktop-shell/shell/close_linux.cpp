#include "shell/close.hpp"

#include <webkit2/webkit2.h>

namespace {

constexpr const char *stateKey = "desktop-shell-close";
// A page that has not answered a close in this time is taken for hung.
constexpr gint64 answerTime = 3 * G_TIME_SPAN_SECOND;

struct CloseState {
  GtkWidget *window;
  // When the user last asked to close the window; 0 when not asked.
  gint64 askedAt = 0;
  // The page answered that with the engine's question.
  bool questioned = false;
};

CloseState &stateOf(gpointer view) {
  return *static_cast<CloseState *>(
      g_object_get_data(G_OBJECT(view), stateKey));
}

struct DialogSearch {
  GType type;
  bool found = false;
};

// The engine shows its question inside the view, as a child widget of its
// own, until the user answers it.
bool questionShown(GtkWidget *view) {
  DialogSearch search{g_type_from_name("WebKitScriptDialogImpl")};
  if (search.type == 0) {
    return false;
  }
  gtk_container_forall(
      GTK_CONTAINER(view),
      [](GtkWidget *child, gpointer data) {
        auto &search = *static_cast<DialogSearch *>(data);
        search.found =
            search.found || (G_TYPE_CHECK_INSTANCE_TYPE(child, search.type) &&
                             gtk_widget_get_mapped(child));
      },
      &search);
  return search.found;
}

gboolean onDelete(GtkWidget *, GdkEvent *, gpointer view) {
  CloseState &state = stateOf(view);
  if (state.questioned && questionShown(GTK_WIDGET(view))) {
    // The user has yet to read the question.
    return TRUE;
  }
  if (state.askedAt != 0 && !state.questioned) {
    // A page that does not answer must not keep the window open, but one
    // still answering keeps what the user typed into it.
    return g_get_monotonic_time() - state.askedAt < answerTime;
  }
  state.askedAt = g_get_monotonic_time();
  state.questioned = false;
  webkit_web_view_try_close(WEBKIT_WEB_VIEW(view));
  return TRUE;
}

gboolean onScriptDialog(WebKitWebView *view, WebKitScriptDialog *dialog,
                        gpointer) {
  if (webkit_script_dialog_get_dialog_type(dialog) ==
      WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
    stateOf(view).questioned = true;
  }
  return FALSE;
}

// The page let the window close: it goes as a close always did. A page's own
// window.close() closes nothing, as before.
void onClose(WebKitWebView *view, gpointer) {
  CloseState &state = stateOf(view);
  if (state.askedAt != 0) {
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
