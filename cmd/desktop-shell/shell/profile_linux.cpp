#include "shell/profile.hpp"

#include <webkit2/webkit2.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Where the engine keeps the rest of its data when it was given no folder:
// the user's data folder, under the program's name.
std::string engineDataFolder() {
  char *folder =
      g_build_filename(g_get_user_data_dir(), g_get_prgname(), nullptr);
  std::string result = folder;
  g_free(folder);
  return result;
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
  // Without a store of the user's alone, cookies stay in memory as before.
  if (!prepareStore(base, file)) {
    return;
  }
  webkit_cookie_manager_set_persistent_storage(
      webkit_website_data_manager_get_cookie_manager(data), file.c_str(),
      WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
}
