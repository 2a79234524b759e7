#include "handler_starts.hpp"

#include <glib.h>

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

fs::path installRecordingHandler(const fs::path &dir) {
  const fs::path program = dir / "xdg-open";
  fs::create_directories(dir);
  fs::copy_file(XDG_OPEN_RECORDER, program);
  fs::permissions(program, fs::perms::owner_all);
  return program;
}

std::vector<HandlerRecord> handlerRecords(const fs::path &dir) {
  std::vector<HandlerRecord> records;
  for (const auto &entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() != ".rec") {
      continue;
    }
    HandlerRecord &record = records.emplace_back();
    std::ifstream in(entry.path());
    for (std::string line; std::getline(in, line);) {
      const auto space = line.find(' ');
      record[line.substr(0, space)] =
          space == std::string::npos ? "" : line.substr(space + 1);
    }
  }
  return records;
}

std::vector<Child> childrenOfThisProcess() {
  std::vector<Child> children;
  for (const auto &entry : fs::directory_iterator("/proc")) {
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    if (!std::getline(in, stat)) {
      continue;
    }
    // "pid (comm) state ppid ...": comm may hold spaces and parentheses.
    std::istringstream rest(stat.substr(stat.rfind(')') + 1));
    char state = 0;
    pid_t parent = 0;
    if (rest >> state >> parent && parent == getpid()) {
      children.push_back({std::stoi(entry.path().filename()), state});
    }
  }
  return children;
}

bool spinUntil(const std::function<bool()> &done,
               std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}
