// The hostile corpus through openExternal and the real process start: only
// texts with an allowed scheme reach the recording xdg-open, byte for byte,
// and every child is reaped.

#include "handler_starts.hpp"
#include "hostile_corpus.hpp"
#include "links/opener.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Linux caps one argument at 32 pages, its NUL included; a longer address
// makes the process start fail, silently.
constexpr std::size_t longestArgument = 32 * 4096 - 1;

// The address each recorded start was given; argc must be 2.
std::multiset<std::string> recordedAddresses(const fs::path &dir) {
  std::multiset<std::string> addresses;
  for (HandlerRecord &record : handlerRecords(dir)) {
    EXPECT_EQ(record["argc"], "2");
    addresses.insert(record["arg1"]);
  }
  return addresses;
}

TEST(HostileCorpus, OnlyAllowedTextsReachTheHandlerByteForByte) {
  const auto corpus = loadHostileCorpus(HOSTILE_CORPUS);
  ASSERT_GT(corpus.size(), 100u);
  std::string pattern = fs::temp_directory_path() / "hostile-XXXXXX";
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const fs::path root = pattern;
  fs::create_directories(root / "records");
  installRecordingHandler(root / "bin");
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

  spinUntil(
      [&] {
        return handlerRecords(root / "records").size() >= expected.size();
      },
      20s);
  // A start nobody expected would show up within this grace.
  std::this_thread::sleep_for(300ms);
  const auto got = recordedAddresses(root / "records");
  EXPECT_EQ(got.size(), expected.size());
  for (const HostileText &t : corpus) {
    EXPECT_EQ(got.count(t.text), expected.count(t.text)) << t.name;
  }
  spinUntil([] { return childrenOfThisProcess().empty(); }, 20s);
  EXPECT_EQ(childrenOfThisProcess().size(), 0u) << "children left unreaped";
  // For tests/robustness/report.py, through GoogleTest's output.
  RecordProperty("slowestCallMs", std::to_string(slowestMs));
  RecordProperty("slowestCall", slowestName);
  fs::remove_all(root);
}

} // namespace
