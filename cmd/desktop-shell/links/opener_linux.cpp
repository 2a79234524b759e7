// The desktop URL handler on Linux and other POSIX desktops: xdg-open.

#include "links/opener.hpp"

#include "shell/engine_environment.hpp"

#include <glib.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace {

constexpr const char *handlerName = "xdg-open";

// Owns a spawn file-actions object from init to destroy.
struct SpawnFileActions {
  posix_spawn_file_actions_t actions;
  bool ok = posix_spawn_file_actions_init(&actions) == 0;
  SpawnFileActions() = default;
  SpawnFileActions(const SpawnFileActions &) = delete;
  SpawnFileActions &operator=(const SpawnFileActions &) = delete;
  ~SpawnFileActions() {
    if (ok) {
      posix_spawn_file_actions_destroy(&actions);
    }
  }
};

// Owns a spawn attributes object from init to destroy.
struct SpawnAttributes {
  posix_spawnattr_t attributes;
  bool ok = posix_spawnattr_init(&attributes) == 0;
  SpawnAttributes() = default;
  SpawnAttributes(const SpawnAttributes &) = delete;
  SpawnAttributes &operator=(const SpawnAttributes &) = delete;
  ~SpawnAttributes() {
    if (ok) {
      posix_spawnattr_destroy(&attributes);
    }
  }
};

bool isRunnableFile(const std::string &file) {
  struct stat info {};
  return stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         access(file.c_str(), X_OK) == 0;
}

// Searched by hand because execvp, posix_spawnp and g_find_program_in_path all
// treat an empty PATH entry as the working directory. Only absolute entries
// count here, so nothing is ever run from the working directory.
std::string findInAbsolutePath(std::string_view name) {
  const char *path = std::getenv("PATH");
  if (path == nullptr) {
    return {};
  }
  std::string_view rest(path);
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const std::string_view entry = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view()
                                           : rest.substr(colon + 1);
    if (entry.empty() || entry.front() != '/') {
      continue;
    }
    std::string candidate(entry);
    candidate += '/';
    candidate += name;
    if (isRunnableFile(candidate)) {
      return candidate;
    }
  }
  return {};
}

// The child sees the null device on 0, 1 and 2 and none of our other
// descriptors: the web engine's sockets must not reach the browser.
bool detachDescriptors(posix_spawn_file_actions_t &actions) {
  return posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY,
                                          0) == 0 &&
         posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY,
                                          0) == 0 &&
         posix_spawn_file_actions_adddup2(&actions, 1, 2) == 0 &&
         posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0;
}

// Its own session, so that a signal to the shell's process group or terminal
// does not reach the browser; signals unblocked and at their defaults, as a
// program started from a fresh desktop session would have them.
bool detachSession(posix_spawnattr_t &attributes) {
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  return posix_spawnattr_setflags(&attributes,
                                  POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK |
                                      POSIX_SPAWN_SETSIGDEF) == 0 &&
         posix_spawnattr_setsigmask(&attributes, &none) == 0 &&
         posix_spawnattr_setsigdefault(&attributes, &all) == 0;
}

void forgetChild(GPid pid, gint /*status*/, gpointer /*data*/) {
  g_spawn_close_pid(pid);
}

} // namespace

// posix_spawn, not fork: glibc clones without copying the web engine's page
// tables, so the UI thread pays about 1 ms instead of over 20.
void startUrlHandler(const std::string &url) {
  const std::string program = findInAbsolutePath(handlerName);
  if (program.empty()) {
    return;
  }
  SpawnFileActions files;
  SpawnAttributes attributes;
  if (!files.ok || !attributes.ok || !detachDescriptors(files.actions) ||
      !detachSession(attributes.attributes)) {
    return;
  }
  std::string argv0(handlerName);
  std::string address(url);
  char *const argv[] = {argv0.data(), address.data(), nullptr};
  // The environment the shell was started with: what it set for the engine
  // alone must not reach the browser and the programs it starts.
  std::vector<char *> environment = userEnvironment();
  pid_t pid = 0;
  // The user's own umask for what the browser saves; the shell's is back
  // right after. No spawn attribute sets it, and the engine's processes took
  // theirs as they started.
  const mode_t shells = umask(userUmask());
  const int started =
      posix_spawn(&pid, program.c_str(), &files.actions, &attributes.attributes,
                  argv, environment.data());
  umask(shells);
  if (started != 0) {
    return;
  }
  // Reaped without blocking by a child watch on the default GLib main context,
  // which the window's gtk_main runs; a process that never runs it keeps the
  // zombie until it exits.
  g_child_watch_add(pid, forgetChild, nullptr);
}
