#include "shell/find_bar_linux.hpp"

namespace {

constexpr const char *findBarKey = "desktop-shell-find-bar";
constexpr guint maxMatches = 1000;

WebKitFindController *finderOf(gpointer view) {
  return webkit_web_view_get_find_controller(WEBKIT_WEB_VIEW(view));
}

// GtkSearchEntry emits this signal after a short pause in typing, so a quick run of letters starts
// one search.
void onSearchChanged(GtkSearchEntry *entry, gpointer view) {
  const char *text = gtk_entry_get_text(GTK_ENTRY(entry));
  // Emptying the entry must end the search, or the marks of the previous text would stay in the
  // page.
  if (text[0] == '\0') {
    webkit_find_controller_search_finish(finderOf(view));
    return;
  }
  webkit_find_controller_search(finderOf(view), text,
                                WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE |
                                    WEBKIT_FIND_OPTIONS_WRAP_AROUND,
                                maxMatches);
}

void findNext(GtkWidget *, gpointer view) {
  webkit_find_controller_search_next(finderOf(view));
}

void findPrevious(GtkWidget *, gpointer view) {
  webkit_find_controller_search_previous(finderOf(view));
}

gboolean onEntryKey(GtkWidget *entry, GdkEventKey *event, gpointer view) {
  const bool enter = event->keyval == GDK_KEY_Return ||
                     event->keyval == GDK_KEY_KP_Enter ||
                     event->keyval == GDK_KEY_ISO_Enter;
  if (!enter) {
    // Other keys go on to the entry, which needs them for typing and for its own bindings.
    return FALSE;
  }
  if ((event->state & GDK_SHIFT_MASK) != 0) {
    findPrevious(entry, view);
  } else {
    findNext(entry, view);
  }
  return TRUE;
}

// Only pops the bar down; the clean-up is left to onClosed, which runs on the popover's closed
// signal.
void onStopSearch(GtkSearchEntry *entry, gpointer) {
  gtk_popover_popdown(GTK_POPOVER(
      gtk_widget_get_ancestor(GTK_WIDGET(entry), GTK_TYPE_POPOVER)));
}

// The page gets the keyboard back, without the matches marked.
void onClosed(GtkPopover *, gpointer view) {
  webkit_find_controller_search_finish(finderOf(view));
  gtk_widget_grab_focus(GTK_WIDGET(view));
}

GtkWidget *makeFindBar(WebKitWebView *view) {
  GtkWidget *popover = gtk_popover_new(GTK_WIDGET(view));
  // Clicks in the page go to the page while the bar stays.
  gtk_popover_set_modal(GTK_POPOVER(popover), FALSE);
  gtk_popover_set_position(GTK_POPOVER(popover), GTK_POS_BOTTOM);
  GtkWidget *entry = gtk_search_entry_new();
  gtk_entry_set_width_chars(GTK_ENTRY(entry), 28);
  // The entry adds its clear icon on the first character typed. Under
  // Wayland the popover is a surface of its own that may paint before the
  // window's next layout, which would draw that new icon unallocated; made
  // here, empty, it is allocated with the bar before it first shows.
  gtk_entry_set_icon_from_icon_name(GTK_ENTRY(entry), GTK_ENTRY_ICON_SECONDARY,
                                    nullptr);
  gtk_container_add(GTK_CONTAINER(popover), entry);
  g_signal_connect(entry, "search-changed", G_CALLBACK(onSearchChanged), view);
  g_signal_connect(entry, "key-press-event", G_CALLBACK(onEntryKey), view);
  g_signal_connect(entry, "next-match", G_CALLBACK(findNext), view);
  g_signal_connect(entry, "previous-match", G_CALLBACK(findPrevious), view);
  g_signal_connect(entry, "stop-search", G_CALLBACK(onStopSearch), nullptr);
  g_signal_connect(popover, "closed", G_CALLBACK(onClosed), view);
  gtk_widget_show_all(entry);
  return popover;
}

} // namespace

GtkWidget *openFindBar(WebKitWebView *view) {
  auto *popover =
      static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(view), findBarKey));
  if (popover == nullptr) {
    // The window owns it as it owns the view.
    popover = makeFindBar(view);
    g_object_set_data(G_OBJECT(view), findBarKey, popover);
  }
  // Worked out on each opening, since the view may have been resized: a view 1360 wide puts the
  // 1x1 target at x = 1336.
  const GtkAllocation corner{
      gtk_widget_get_allocated_width(GTK_WIDGET(view)) - 24, 0, 1, 1};
  gtk_popover_set_pointing_to(GTK_POPOVER(popover), &corner);
  gtk_popover_popup(GTK_POPOVER(popover));
  GtkWidget *entry = gtk_bin_get_child(GTK_BIN(popover));
  gtk_widget_grab_focus(entry);
  // A second Ctrl+F picks up the text, as in a browser.
  gtk_editable_select_region(GTK_EDITABLE(entry), 0, -1);
  return popover;
}
