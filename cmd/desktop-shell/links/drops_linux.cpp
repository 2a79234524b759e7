#include "links/guard_state_linux.hpp"

#include <algorithm>

namespace {

constexpr gint64 dropToLoad = 2 * G_USEC_PER_SEC;

// The engine asks for the drag's data as it moves over the view, before the
// drop; the page sees the drop after this.
void onDragDataReceived(GtkWidget *view, GdkDragContext *, int, int,
                        GtkSelectionData *data, guint, guint, gpointer) {
  GuardState &state = guardStateOf(view);
  if (gchar **uris = gtk_selection_data_get_uris(data)) {
    state.dragged.assign(uris, uris + g_strv_length(uris));
    g_strfreev(uris);
  }
  if (guchar *text = gtk_selection_data_get_text(data)) {
    state.dragged.emplace_back(g_strstrip(reinterpret_cast<char *>(text)));
    g_free(text);
  }
}

gboolean onDragDrop(GtkWidget *view, GdkDragContext *, int, int, guint,
                    gpointer) {
  guardStateOf(view).droppedAt = g_get_monotonic_time();
  return FALSE;
}

} // namespace

void installDropGuard(WebKitWebView *view) {
  g_signal_connect(view, "drag-data-received", G_CALLBACK(onDragDataReceived),
                   nullptr);
  g_signal_connect(view, "drag-drop", G_CALLBACK(onDragDrop), nullptr);
}

// The engine loads a dropped address the page did not take in the window
// right after the drop, as it was dragged or with a "/" for an empty path.
bool isDropNavigation(GuardState &state, const std::string &address) {
  if (state.droppedAt == 0 ||
      g_get_monotonic_time() - state.droppedAt > dropToLoad) {
    return false;
  }
  const auto dropped = std::find_if(
      state.dragged.begin(), state.dragged.end(), [&](const std::string &text) {
        return text == address || text + "/" == address;
      });
  if (dropped == state.dragged.end()) {
    return false;
  }
  state.dragged.clear();
  state.droppedAt = 0;
  return true;
}
