// Stands in for xdg-open: writes how it was started to
// $OPENER_RECORD_DIR/<pid>.rec, one "key value" line each. When $OPENER_HOLD
// names a file, it then waits (30 s at most) for that file to appear and
// writes <pid>.done before it exits.

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

extern char **environ;

namespace {

// The error_code overload keeps a failed read from throwing: a closed descriptor, for one, is
// recorded as "?". Pipes and sockets give a kernel label such as pipe:[123], not a path.
std::string linkTarget(const std::string &path) {
  std::error_code error;
  const auto target = std::filesystem::read_symlink(path, error);
  return error ? "?" : target.string();
}

// Descriptors above 2, without the one that lists them.
std::string otherDescriptors() {
  std::string list;
  DIR *dir = opendir("/proc/self/fd");
  if (dir == nullptr) {
    // Tells a failed listing from an empty string, which means that nothing else was open.
    return "?";
  }
  while (const dirent *entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == ".." || name == "0" || name == "1" ||
        name == "2" || name == std::to_string(dirfd(dir))) {
      continue;
    }
    list += (list.empty() ? "" : ",") + name;
  }
  closedir(dir);
  return list;
}

std::string statusField(const std::string &key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // The colon keeps a key from matching a longer field name. For "SigBlk" the search for the
    // value starts at index 7, just past the colon, and skips the tab.
    if (line.rfind(key + ":", 0) == 0) {
      return line.substr(line.find_first_not_of(" \t", key.size() + 1));
    }
  }
  return "?";
}

// The temporary stream is closed, and so flushed, at the end of its statement; only then does the
// rename give the file its final name. A test that polls for that name doesn't read half a record.
void writeFile(const std::string &path, const std::string &text) {
  const std::string partial = path + ".partial";
  std::ofstream(partial) << text;
  std::rename(partial.c_str(), path.c_str());
}

} // namespace

int main(int argc, char **argv) {
  const char *recordDir = std::getenv("OPENER_RECORD_DIR");
  if (recordDir == nullptr) {
    return 2;
  }
  std::ostringstream record;
  record << "exe " << linkTarget("/proc/self/exe") << "\n";
  record << "argc " << argc << "\n";
  for (int i = 0; i < argc; ++i) {
    record << "arg" << i << " " << argv[i] << "\n";
  }
  for (int fd = 0; fd <= 2; ++fd) {
    record << "fd" << fd << " "
           << linkTarget("/proc/self/fd/" + std::to_string(fd)) << "\n";
  }
  record << "otherFds " << otherDescriptors() << "\n";
  record << "cwd " << std::filesystem::current_path().string() << "\n";
  record << "pid " << getpid() << "\n";
  // "yes" means this process leads its session, as after setsid.
  record << "ownSession " << (getsid(0) == getpid() ? "yes" : "no") << "\n";
  // Blocked and ignored signals survive exec, so both masks show what the starter passed on.
  record << "sigBlk " << statusField("SigBlk") << "\n";
  record << "sigIgn " << statusField("SigIgn") << "\n";
  // One "env:NAME value" line per variable that fits on a line.
  for (char **entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    // Only the first "=" splits: A=b=c becomes "env:A b=c".
    const auto equals = text.find('=');
    if (equals != std::string::npos && text.find('\n') == std::string::npos) {
      record << "env:" << text.substr(0, equals) << " "
             << text.substr(equals + 1) << "\n";
    }
  }
  const std::string base =
      std::string(recordDir) + "/" + std::to_string(getpid());
  // Written before the wait, so the record can be read while this process is still running.
  writeFile(base + ".rec", record.str());

  if (const char *hold = std::getenv("OPENER_HOLD")) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!std::filesystem::exists(hold) &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Also written when the 30 seconds run out, so it doesn't prove that the awaited file
    // appeared.
    writeFile(base + ".done", "");
  }
  return 0;
}
