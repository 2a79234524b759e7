// The hostile corpus through openExternal and the real process start: only
// texts with an allowed scheme reach the recording xdg-open, byte for byte,
// and every child is reaped.

#include "hostile_corpus.hpp"
#include "opener.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Linux caps one argument at 32 pages, its NUL included; a longer address
// makes the process start fail, silently.
constexpr std::size_t longestArgument = 32 * 4096 - 1;

int childrenOfThisProcess() {
  int count = 0;
  for (const auto &entry : fs::directory_iterator("/proc")) {
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    if (std::getline(in, stat)) {
      std::istringstream rest(stat.substr(stat.rfind(')') + 1));
      char state = 0;
      pid_t parent = 0;
      count += rest >> state >> parent && parent == getpid() ? 1 : 0;
    }
  }
  return count;
}

// Runs the default main context, as the window's loop does, so that the child
// watches reap; waits until done() or 20 s have passed.
template <typename Done> void spinUntil(Done done) {
  const auto deadline = Clock::now() + 20s;
  while (!done() && Clock::now() < deadline) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(10ms);
  }
}

// The address each recorded start was given; argc must be 2.
std::multiset<std::string> recordedAddresses(const fs::path &dir) {
  std::multiset<std::string> addresses;
  for (const auto &entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() != ".rec") {
      continue;
    }
    std::ifstream in(entry.path());
    std::map<std::string, std::string> record;
    for (std::string line; std::getline(in, line);) {
      const auto space = line.find(' ');
      record[line.substr(0, space)] =
          space == std::string::npos ? "" : line.substr(space + 1);
    }
    EXPECT_EQ(record["argc"], "2");
    addresses.insert(record["arg1"]);
  }
  return addresses;
}

std::size_t recordCount(const fs::path &dir) {
  std::size_t n = 0;
  for (const auto &entry : fs::directory_iterator(dir)) {
    n += entry.path().extension() == ".rec" ? 1 : 0;
  }
  return n;
}

TEST(HostileCorpus, OnlyAllowedTextsReachTheHandlerByteForByte) {
  const auto corpus = loadHostileCorpus(HOSTILE_CORPUS);
  ASSERT_GT(corpus.size(), 100u);
  std::string pattern = fs::temp_directory_path() / "hostile-XXXXXX";
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const fs::path root = pattern;
  fs::create_directories(root / "bin");
  fs::create_directories(root / "records");
  fs::copy_file(XDG_OPEN_RECORDER, root / "bin/xdg-open");
  setenv("PATH", (root / "bin").c_str(), 1);
  setenv("OPENER_RECORD_DIR", (root / "records").c_str(), 1);

  std::multiset<std::string> expected;
  double slowestMs = 0;
  std::string slowestName;
  for (const HostileText &t : corpus) {
    EXPECT_EQ(isExternalAddress(t.text), t.opens) << t.name;
    const auto start = Clock::now();
    openExternal(t.text);
    const double ms =
        std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (ms > slowestMs) {
      slowestMs = ms;
      slowestName = t.name;
    }
    if (t.opens && t.text.size() <= longestArgument) {
      expected.insert(t.text);
    }
  }

  spinUntil([&] { return recordCount(root / "records") >= expected.size(); });
  // A start nobody expected would show up within this grace.
  std::this_thread::sleep_for(300ms);
  const auto got = recordedAddresses(root / "records");
  EXPECT_EQ(got.size(), expected.size());
  for (const HostileText &t : corpus) {
    EXPECT_EQ(got.count(t.text), expected.count(t.text)) << t.name;
  }
  spinUntil([] { return childrenOfThisProcess() == 0; });
  EXPECT_EQ(childrenOfThisProcess(), 0) << "children left unreaped";
  // For tests/robustness/report.py, through GoogleTest's output.
  RecordProperty("slowestCallMs", std::to_string(slowestMs));
  RecordProperty("slowestCall", slowestName);
  fs::remove_all(root);
}

} // namespace
