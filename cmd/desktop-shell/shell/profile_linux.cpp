#include "shell/profile.hpp"

#include "shell/engine_environment.hpp"

#include <sqlite3.h>
#include <webkit2/webkit2.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>

namespace {

constexpr const char *cookieFile = "cookies.sqlite";

// SQLite gives its journal files the mode of the database file, so a store
// made 0600 before the engine opens it stays the user's alone.
bool prepareStore(const std::string &folder, const std::string &file) {
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0 ||
      chmod(folder.c_str(), 0700) != 0) {
    return false;
  }
  const int fd =
      open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    return false;
  }
  const bool owned = fchmod(fd, 0600) == 0;
  close(fd);
  return owned;
}

// SQLite's own verdict, read-only: a file that is not a database, or a
// damaged one, which the engine would not open, leaving cookies in memory at
// every start. A store merely busy or locked is not judged.
bool storeUnreadable(const std::string &file) {
  struct stat status {};
  if (lstat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
      status.st_size == 0) {
    return false;
  }
  sqlite3 *db = nullptr;
  int result =
      sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  std::string verdict;
  if (result == SQLITE_OK) {
    result = sqlite3_exec(
        db, "PRAGMA quick_check(1)",
        [](void *answer, int, char **values, char **) {
          *static_cast<std::string *>(answer) = values[0] ? values[0] : "";
          return 0;
        },
        &verdict, nullptr);
  }
  sqlite3_close(db);
  return result == SQLITE_NOTADB || result == SQLITE_CORRUPT ||
         (result == SQLITE_OK && verdict != "ok");
}

// Kept beside the store under a name that says why, for the user alone;
// never over an older one.
void moveAside(const std::string &file, const std::string &stamp) {
  for (int n = 1; n < 100; ++n) {
    const std::string aside =
        file + ".unreadable-" + stamp + (n > 1 ? "-" + std::to_string(n) : "");
    if (link(file.c_str(), aside.c_str()) == 0) {
      chmod(aside.c_str(), 0600);
      unlink(file.c_str());
      return;
    }
    if (errno != EEXIST) {
      return;
    }
  }
}

// The store and SQLite's files of it, so that no journal of the old one is
// played into the new.
void moveUnreadableStoreAside(const std::string &file) {
  if (!storeUnreadable(file)) {
    return;
  }
  char stamp[32];
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", gmtime_r(&now, &utc));
  for (const char *suffix : {"-journal", "-wal", "-shm", ""}) {
    const std::string part = file + suffix;
    if (access(part.c_str(), F_OK) == 0) {
      moveAside(part, stamp);
    }
  }
}

// Where the engine keeps the rest of its data when it was given no folder:
// the user's data folder, under the program's name.
std::string engineDataFolder() {
  char *folder =
      g_build_filename(g_get_user_data_dir(), g_get_prgname(), nullptr);
  std::string result = folder;
  g_free(folder);
  return result;
}

// And its cache: the user's cache folder, under the program's name.
std::string engineCacheFolder() {
  char *folder =
      g_build_filename(g_get_user_cache_dir(), g_get_prgname(), nullptr);
  std::string result = folder;
  g_free(folder);
  return result;
}

bool isLink(const std::string &path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

} // namespace

void keepProfile(webview_t window) {
  auto *view = WEBKIT_WEB_VIEW(webview_get_native_handle(
      window, WEBVIEW_NATIVE_HANDLE_KIND_BROWSER_CONTROLLER));
  if (view == nullptr) {
    return;
  }
  WebKitWebsiteDataManager *data =
      webkit_web_view_get_website_data_manager(view);
  const char *folder =
      webkit_website_data_manager_get_base_data_directory(data);
  if (webkit_website_data_manager_is_ephemeral(data)) {
    return;
  }
  const std::string base = folder != nullptr ? folder : engineDataFolder();
  const std::string file = base + "/" + cookieFile;
  moveUnreadableStoreAside(file);
  // Without a store of the user's alone, cookies stay in memory as before.
  if (!prepareStore(base, file)) {
    return;
  }
  webkit_cookie_manager_set_persistent_storage(
      webkit_website_data_manager_get_cookie_manager(data), file.c_str(),
      WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
}

void keepProfilePrivate() { keepEngineFilesPrivate(); }

void refuseLinkedProfile() {
  // GTK names the program, and so the engine's folders.
  gtk_init_check(nullptr, nullptr);
  if (isLink(engineDataFolder()) || isLink(engineCacheFolder())) {
    webview_set_memory_only_profile(1);
  }
}
