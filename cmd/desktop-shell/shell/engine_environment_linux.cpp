#include "shell/engine_environment.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <optional>

extern char **environ;

namespace {

// putenv keeps this very string in the environment, so the entry is told
// from a user's own setting of the variable by its address.
char compositingOff[] = "WEBKIT_DISABLE_COMPOSITING_MODE=1";

// The umask the program was started with, once it set its own.
std::optional<mode_t> startedWith;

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

void keepEngineFilesPrivate() {
  if (!startedWith) {
    startedWith = umask(077);
  }
}

mode_t userUmask() {
  if (startedWith) {
    return *startedWith;
  }
  const mode_t current = umask(077);
  umask(current);
  return current;
}
