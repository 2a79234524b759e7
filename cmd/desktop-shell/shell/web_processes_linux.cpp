/*
 * Ends page processes in two stages. While the window goes, a handler on the web view's "destroy"
 * signal has WebKit terminate its process. Afterwards /proc is scanned for live children of this
 * process, again and again until none is left or the bound has passed, and those the last scan
 * found are killed.
 */
#include "shell/web_processes.hpp"

#include <webkit2/webkit2.h>

#include <dirent.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// How long the engine's own end of its page processes is waited for.
constexpr auto bound = std::chrono::milliseconds(500);

void terminate(GtkWidget *view, gpointer) {
  webkit_web_view_terminate_web_process(WEBKIT_WEB_VIEW(view));
}

// "pid (comm) state ppid ...": the name may hold spaces and parentheses.
bool isLivePageProcessOf(pid_t parent, const std::string &pid) {
  std::ifstream file("/proc/" + pid + "/stat");
  std::string stat;
  std::getline(file, stat);
  const auto open = stat.find('(');
  const auto close = stat.rfind(')');
  // In "42 (a) b) S 7" the last ")" counts: the state S is at close + 2 and the parent 7 at close
  // + 4. A process that ended before the read leaves the line empty and is refused here.
  if (open == stat.npos || close == stat.npos || close + 4 > stat.size()) {
    return false;
  }
  const std::string name = stat.substr(open + 1, close - open - 1);
  const char state = stat[close + 2];
  const long ppid = std::strtol(stat.c_str() + close + 4, nullptr, 10);
  // The kernel keeps 15 characters of WebKitWebProcess.
  return ppid == parent && state != 'Z' &&
         name.rfind("WebKitWebProces", 0) == 0;
}

std::vector<pid_t> livePageProcesses() {
  std::vector<pid_t> found;
  const auto closeDir = [](DIR *dir) { closedir(dir); };
  const std::unique_ptr<DIR, decltype(closeDir)> proc(opendir("/proc"),
                                                      closeDir);
  if (!proc) {
    return found;
  }
  const pid_t self = getpid();
  while (const dirent *entry = readdir(proc.get())) {
    const std::string name = entry->d_name;
    if (name.find_first_not_of("0123456789") == name.npos &&
        isLivePageProcessOf(self, name)) {
      found.push_back(static_cast<pid_t>(std::stol(name)));
    }
  }
  return found;
}

} // namespace

void endWebProcessesWithWindow(webview_t window) {
  auto *view = static_cast<GtkWidget *>(webview_get_native_handle(
      window, WEBVIEW_NATIVE_HANDLE_KIND_BROWSER_CONTROLLER));
  if (view != nullptr) {
    g_signal_connect(view, "destroy", G_CALLBACK(terminate), nullptr);
  }
}

void endLeftWebProcesses() {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  // The first scan comes before any sleep, so a start with nothing left returns at once.
  std::vector<pid_t> left = livePageProcesses();
  while (!left.empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    left = livePageProcesses();
  }
  // Empty unless the bound ran out; the ids are from the latest scan, not the first, so processes
  // that ended meanwhile are not signalled.
  for (const pid_t pid : left) {
    kill(pid, SIGKILL);
  }
}
