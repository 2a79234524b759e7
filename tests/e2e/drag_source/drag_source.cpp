// Another program's window to drag from: a GTK window whose whole area is a
// drag source offering one address as text/uri-list and as text, the way a
// browser offers a link, or a file as text/uri-list alone, the way a file
// manager does. Prints "ready" once
// shown. Usage: drag_source TITLE URI
#include <gtk/gtk.h>

#include <cstdio>

static const char *uri;

static void onDragDataGet(GtkWidget *widget, GdkDragContext *context,
                          GtkSelectionData *data, guint info, guint time,
                          gpointer unused) {
  (void)widget, (void)context, (void)time, (void)unused;
  if (info == 0) {
    gchar *uris[] = {(gchar *)uri, NULL};
    gtk_selection_data_set_uris(data, uris);
  } else {
    gtk_selection_data_set_text(data, uri, -1);
  }
}

static gboolean onMapped(GtkWidget *widget, GdkEvent *event, gpointer unused) {
  (void)widget, (void)event, (void)unused;
  printf("ready\n");
  fflush(stdout);
  return FALSE;
}

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  if (argc != 3) {
    fprintf(stderr, "usage: drag_source TITLE URI\n");
    return 2;
  }
  uri = argv[2];
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), argv[1]);
  gtk_window_set_default_size(GTK_WINDOW(window), 200, 200);
  GtkWidget *area = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(window), area);
  const GtkTargetEntry targets[] = {{(gchar *)"text/uri-list", 0, 0},
                                    {(gchar *)"text/plain", 0, 1},
                                    {(gchar *)"UTF8_STRING", 0, 1}};
  // A file manager offers a file as a list of addresses only.
  const bool file = g_str_has_prefix(uri, "file:");
  gtk_drag_source_set(
      area, GDK_BUTTON1_MASK, targets, file ? 1 : 3,
      static_cast<GdkDragAction>(GDK_ACTION_COPY | GDK_ACTION_LINK));
  g_signal_connect(area, "drag-data-get", G_CALLBACK(onDragDataGet), NULL);
  g_signal_connect(window, "map-event", G_CALLBACK(onMapped), NULL);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
