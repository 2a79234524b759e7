#include "shell/engine_environment.hpp"

#include <cstdlib>

extern char **environ;

namespace {

// putenv keeps this very string in the environment, so the entry is told
// from a user's own setting of the variable by its address.
char compositingOff[] = "WEBKIT_DISABLE_COMPOSITING_MODE=1";

} // namespace

void disableEngineCompositing() {
  if (std::getenv("WEBKIT_DISABLE_COMPOSITING_MODE") == nullptr) {
    putenv(compositingOff);
  }
}

std::vector<char *> userEnvironment() {
  std::vector<char *> entries;
  for (char **entry = environ; *entry != nullptr; ++entry) {
    if (*entry != compositingOff) {
      entries.push_back(*entry);
    }
  }
  entries.push_back(nullptr);
  return entries;
}
