#include "shell/close.hpp"

#include <webkit2/webkit2.h>

namespace {

constexpr const char *stateKey = "desktop-shell-close";
// A page that has not answered a close in this time is taken for hung.
constexpr gint64 answerTime = 3 * G_TIME_SPAN_SECOND;
// The engine's own wait for a page's answer to a close, after which it
// closes the page unanswered (tryCloseTimeoutDelay in WebKit's
// WebPageProxy.cpp): a page busy for longer would lose what the user typed.
constexpr gint64 engineWait = 50 * G_TIME_SPAN_MILLISECOND;
// A script world of its own, for asking whether the page answers at all.
constexpr const char *probeWorld = "desktop-shell-close";

struct CloseState {
  GtkWidget *window;
  // When the user last asked to close the window; 0 when not asked.
  gint64 askedAt = 0;
  // When the page was last asked, for the engine's wait.
  gint64 triedAt = 0;
  // The page answered that with the engine's question.
  bool questioned = false;
  // The engine gave up waiting for the page, which is asked again once it
  // answers at all; the question its late answer asks is not shown.
  bool late = false;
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

void askPage(WebKitWebView *view, CloseState &state) {
  state.triedAt = g_get_monotonic_time();
  webkit_web_view_try_close(view);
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
  askPage(WEBKIT_WEB_VIEW(view), state);
  return TRUE;
}

gboolean onScriptDialog(WebKitWebView *view, WebKitScriptDialog *dialog,
                        gpointer) {
  if (webkit_script_dialog_get_dialog_type(dialog) !=
      WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
    return FALSE;
  }
  CloseState &state = stateOf(view);
  if (state.late) {
    // The engine no longer takes this answer; the page is asked again.
    webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
    return TRUE;
  }
  state.questioned = true;
  return FALSE;
}

// The page answers again, after whatever kept it busy, its late answer to
// the close included: it is asked once more, and now in time.
void onAnswering(GObject *view, GAsyncResult *result, gpointer) {
  JSCValue *value = webkit_web_view_evaluate_javascript_finish(
      WEBKIT_WEB_VIEW(view), result, nullptr);
  if (value == nullptr) {
    return;
  }
  g_object_unref(value);
  if (g_object_get_data(view, stateKey) == nullptr || !stateOf(view).late) {
    return;
  }
  stateOf(view).late = false;
  askPage(WEBKIT_WEB_VIEW(view), stateOf(view));
}

// The page let the window close: it goes as a close always did. A page's own
// window.close() closes nothing, as before. The engine's close of a page
// that did not answer in its short wait is not the page's answer.
void onClose(WebKitWebView *view, gpointer) {
  CloseState &state = stateOf(view);
  if (state.askedAt == 0) {
    return;
  }
  if (!state.questioned &&
      g_get_monotonic_time() - state.triedAt >= engineWait) {
    state.late = true;
    webkit_web_view_evaluate_javascript(view, "0", -1, probeWorld, nullptr,
                                        nullptr, onAnswering, nullptr);
    return;
  }
  gtk_widget_destroy(state.window);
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
