#include "shell/application_id.hpp"

// Windows groups the window with its shortcut by the executable.
webview_t createApplicationWindow(const char *title, int width, int height) {
  return webview_create_window(0, title, width, height);
}
