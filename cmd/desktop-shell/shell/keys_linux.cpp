/*
 * Turns key, mouse button and wheel events on the web view into browser actions: a key is first
 * mapped to an Action without side effects, and run then carries it out on the view. Each handler
 * returns TRUE for an event it used, which ends its handling there, and FALSE to let it travel on.
 * Arrow keys, buttons and the wheel are caught ahead of the view's own handler, the other keys
 * after it. What is kept between events hangs on the widgets: the wheel's remainder on the view,
 * and a mark on the find bar once its keys are connected.
 */
#include "shell/keys.hpp"

#include "shell/find_bar_linux.hpp"
#include "shell/recovery_linux.hpp"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>

namespace {

// The steps browsers zoom in, as fractions of the page's own size.
constexpr double zoomSteps[] = {0.25, 0.33, 0.5, 0.67, 0.75, 0.8,
                                0.9,  1.0,  1.1, 1.25, 1.5,  1.75,
                                2.0,  2.5,  3.0, 4.0,  5.0};
constexpr const char *keysOnKey = "desktop-shell-keys";

enum class Action {
  none,
  reload,
  reloadFromNetwork,
  zoomIn,
  zoomOut,
  zoomReset,
  back,
  forward,
  find,
  print
};

// Only the sign of direction counts, and 0 goes back to 1.0. A level between two steps moves to
// the neighbouring one: from 1.2, up gives 1.25 and down gives 1.1.
void zoom(WebKitWebView *view, int direction) {
  const double now = webkit_web_view_get_zoom_level(view);
  double next = 1.0;
  if (direction > 0) {
    // The 0.001 absorbs rounding in the level read back: at 1.0999 a plain search would find 1.1
    // again and the key would seem dead, while 1.1009 finds 1.25. Past the last step the level
    // stays at 5.0.
    const auto *step = std::upper_bound(std::begin(zoomSteps),
                                        std::end(zoomSteps), now + 0.001);
    next = step != std::end(zoomSteps) ? *step : std::end(zoomSteps)[-1];
  } else if (direction < 0) {
    // Finds the first step not below the current level, so the one before it is the next smaller:
    // 1.0 finds 1.0 and gives 0.9. At 0.25 there is none before, and the level stays.
    const auto *step = std::lower_bound(std::begin(zoomSteps),
                                        std::end(zoomSteps), now - 0.001);
    next = step != std::begin(zoomSteps) ? *(step - 1) : zoomSteps[0];
  }
  webkit_web_view_set_zoom_level(view, next);
}

Action withControl(guint key, bool shift) {
  switch (key) {
  case GDK_KEY_r:
    return shift ? Action::reloadFromNetwork : Action::reload;
  case GDK_KEY_F5:
    return Action::reloadFromNetwork;
  case GDK_KEY_plus:
  // On layouts where plus is Shift and the equals key, this lets Ctrl zoom in without Shift;
  // underscore below is likewise minus with Shift held.
  case GDK_KEY_equal:
  case GDK_KEY_KP_Add:
    return Action::zoomIn;
  case GDK_KEY_minus:
  case GDK_KEY_underscore:
  case GDK_KEY_KP_Subtract:
    return Action::zoomOut;
  case GDK_KEY_0:
  case GDK_KEY_KP_0:
  // The keypad's 0 sends this while Num Lock is off.
  case GDK_KEY_KP_Insert:
    return shift ? Action::none : Action::zoomReset;
  case GDK_KEY_f:
    return shift ? Action::none : Action::find;
  case GDK_KEY_p:
    return shift ? Action::none : Action::print;
  default:
    return Action::none;
  }
}

Action actionFor(const GdkEventKey *event) {
  // The mask drops Caps Lock and Num Lock, which would otherwise make the exact comparisons below
  // fail.
  const guint mods = event->state & gtk_accelerator_get_default_mod_mask();
  const bool shift = (mods & GDK_SHIFT_MASK) != 0;
  // Shift or Caps Lock turns r into R; lowered, it matches the case labels, and Shift is judged
  // from the modifiers alone.
  const guint key = gdk_keyval_to_lower(event->keyval);
  if ((mods & ~GDK_SHIFT_MASK) == GDK_CONTROL_MASK) {
    return withControl(key, shift);
  }
  if ((mods & ~GDK_SHIFT_MASK) != 0) {
    return Action::none;
  }
  switch (key) {
  case GDK_KEY_F5:
    return shift ? Action::reloadFromNetwork : Action::reload;
  case GDK_KEY_Back:
    return Action::back;
  case GDK_KEY_Forward:
    return Action::forward;
  default:
    return Action::none;
  }
}

void print(WebKitWebView *view) {
  WebKitPrintOperation *operation = webkit_print_operation_new(view);
  webkit_print_operation_run_dialog(
      operation, GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view))));
  g_object_unref(operation);
}

// Declared ahead because run connects it to the find bar, and it calls run itself.
gboolean onKey(GtkWidget *, GdkEventKey *, gpointer view);

void run(WebKitWebView *view, Action action) {
  switch (action) {
  case Action::reload:
    noteUserReload(view);
    webkit_web_view_reload(view);
    break;
  case Action::reloadFromNetwork:
    noteUserReload(view);
    webkit_web_view_reload_bypass_cache(view);
    break;
  case Action::zoomIn:
    zoom(view, 1);
    break;
  case Action::zoomOut:
    zoom(view, -1);
    break;
  case Action::zoomReset:
    zoom(view, 0);
    break;
  case Action::back:
    webkit_web_view_go_back(view);
    break;
  case Action::forward:
    webkit_web_view_go_forward(view);
    break;
  case Action::find: {
    GtkWidget *bar = openFindBar(view);
    // The bar holds the keyboard while open; the same keys work there.
    if (g_object_get_data(G_OBJECT(bar), keysOnKey) == nullptr) {
      // The bar is the same popover at each opening, so this mark keeps the handler from being
      // connected again; only its being non-null matters.
      g_object_set_data(G_OBJECT(bar), keysOnKey, view);
      g_signal_connect_after(bar, "key-press-event", G_CALLBACK(onKey), view);
    }
    break;
  }
  case Action::print:
    print(view);
    break;
  case Action::none:
    break;
  }
}

// Connected after the view's own handler, this sees a key only once the
// page has let it go: the engine hands back each key whose keydown the page
// did not take.
gboolean onKey(GtkWidget *, GdkEventKey *event, gpointer view) {
  const Action action = actionFor(event);
  if (action == Action::none) {
    return FALSE;
  }
  run(WEBKIT_WEB_VIEW(view), action);
  return TRUE;
}

// The engine never hands back an arrow key, whether the page took it or not:
// Alt+Left and Alt+Right are the window's before the page sees them.
gboolean onArrowKey(GtkWidget *, GdkEventKey *event, gpointer view) {
  const guint mods = event->state & gtk_accelerator_get_default_mod_mask();
  if (mods != GDK_MOD1_MASK ||
      (event->keyval != GDK_KEY_Left && event->keyval != GDK_KEY_Right)) {
    return FALSE;
  }
  run(WEBKIT_WEB_VIEW(view),
      event->keyval == GDK_KEY_Left ? Action::back : Action::forward);
  return TRUE;
}

gboolean onButton(GtkWidget *, GdkEventButton *event, gpointer view) {
  // A quick second press also brings a double-press event, which is passed over so that two
  // presses move two pages, not three.
  if (event->type != GDK_BUTTON_PRESS ||
      (event->button != 8 && event->button != 9)) {
    return FALSE;
  }
  run(WEBKIT_WEB_VIEW(view),
      event->button == 8 ? Action::back : Action::forward);
  return TRUE;
}

// One zoom step per wheel notch; a touchpad's small smooth deltas add up to
// one.
int wheelSteps(GdkEventScroll *event, double &smooth) {
  switch (event->direction) {
  case GDK_SCROLL_UP:
    return 1;
  case GDK_SCROLL_DOWN:
    return -1;
  case GDK_SCROLL_SMOOTH: {
    // Downward deltas are positive, hence the minus. The cast cuts toward zero and the rest is
    // kept: three deltas of -0.4 add up to 1.2, giving one step in and leaving 0.2.
    smooth -= event->delta_y;
    const int steps = static_cast<int>(smooth);
    smooth -= steps;
    return steps;
  }
  default:
    return 0;
  }
}

// Ctrl+wheel zooms rather than scrolls; the engine would scroll the page.
gboolean onScroll(GtkWidget *widget, GdkEventScroll *event, gpointer smooth) {
  const guint mods = event->state & gtk_accelerator_get_default_mod_mask();
  if (mods != GDK_CONTROL_MASK) {
    return FALSE;
  }
  const int steps = wheelSteps(event, *static_cast<double *>(smooth));
  for (int i = 0; i < std::abs(steps); ++i) {
    zoom(WEBKIT_WEB_VIEW(widget), steps > 0 ? 1 : -1);
  }
  // Taken even when no full step has come together yet, or the page would scroll between steps.
  return TRUE;
}

} // namespace

void installKeys(webview_t window) {
  auto *view = static_cast<GtkWidget *>(webview_get_native_handle(
      window, WEBVIEW_NATIVE_HANDLE_KIND_BROWSER_CONTROLLER));
  if (view == nullptr) {
    return;
  }
  g_signal_connect_after(view, "key-press-event", G_CALLBACK(onKey), view);
  g_signal_connect(view, "key-press-event", G_CALLBACK(onArrowKey), view);
  g_signal_connect(view, "button-press-event", G_CALLBACK(onButton), view);
  // Owned by the view, as the handler is.
  auto *smooth = g_new0(double, 1);
  g_object_set_data_full(G_OBJECT(view), "desktop-shell-wheel", smooth, g_free);
  g_signal_connect(view, "scroll-event", G_CALLBACK(onScroll), smooth);
}
