#include "shell/application_id.hpp"

// Windows groups the window with its shortcut by the executable.
void nameProgramClass() {}
void nameWindowApplication(webview_t) {}
