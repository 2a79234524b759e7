/*
 * Writes one fixed message to standard error, newline included.
 */
#include "shell/startup_failure.hpp"

#include <cstdio>

void reportNoWindow() {
  std::fputs("desktop-shell: the window could not be created; a display and "
             "the web engine are needed.\n",
             stderr);
}
