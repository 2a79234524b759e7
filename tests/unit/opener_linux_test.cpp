// The real process start: openExternal runs a recording xdg-open found on
// PATH, which writes down how it was started.

#include "handler_starts.hpp"
#include "links/opener.hpp"
#include "shell/engine_environment.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

extern char **environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Spins until every child has been reaped or 10 s have passed; returns what
// is left.
std::vector<Child> reapChildren() {
  spinUntil([] { return childrenOfThisProcess().empty(); }, 10s);
  return childrenOfThisProcess();
}

class UrlHandlerStart : public testing::Test {
protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "opener-XXXXXX");
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root = pattern;
    for (const char *dir : {"bin", "records", "work/rel"}) {
      fs::create_directories(root / dir);
    }
    oldCwd = fs::current_path();
    fs::current_path(root / "work");
    if (const char *path = std::getenv("PATH")) {
      oldPath = path;
    }
    setenv("OPENER_RECORD_DIR", (root / "records").c_str(), 1);
  }

  void TearDown() override {
    EXPECT_TRUE(reapChildren().empty());
    fs::current_path(oldCwd);
    if (oldPath) {
      setenv("PATH", oldPath->c_str(), 1);
    } else {
      unsetenv("PATH");
    }
    unsetenv("OPENER_RECORD_DIR");
    unsetenv("OPENER_HOLD");
    fs::remove_all(root);
  }

  // Puts a recording xdg-open into dir (relative to the test's root).
  fs::path installHandler(const fs::path &dir) {
    return installRecordingHandler(root / dir);
  }

  void setPath(const std::string &path) { setenv("PATH", path.c_str(), 1); }

  // Waits up to 10 s for count records to appear.
  std::vector<HandlerRecord> waitForRecords(std::size_t count) {
    std::vector<HandlerRecord> records;
    spinUntil(
        [&] {
          records = handlerRecords(root / "records");
          return records.size() >= count;
        },
        10s);
    return records;
  }

  fs::path root;
  fs::path oldCwd;
  std::optional<std::string> oldPath;
};

TEST_F(UrlHandlerStart, SearchesOnlyAbsolutePathEntriesInOrder) {
  // Decoys reachable only through the working directory.
  installHandler("work");
  installHandler("work/rel");
  // Names that are not runnable programs.
  fs::create_directories(root / "dirNamed/xdg-open");
  fs::create_directories(root / "notExecutable");
  std::ofstream(root / "notExecutable/xdg-open") << "#!/bin/sh\n";
  const fs::path expected = installHandler("bin");
  installHandler("later");
  setPath(":.:rel:" + (root / "dirNamed").string() + ":" +
          (root / "notExecutable").string() + "::" + (root / "bin").string() +
          ":" + (root / "later").string());

  openExternal("https://example.com/a?b=c#d");

  const auto records = waitForRecords(1);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].at("exe"), expected.string());
}

TEST_F(UrlHandlerStart, ChildGetsTheAddressAloneAndNothingElseOfOurs) {
  installHandler("bin");
  setPath((root / "bin").string());
  // Descriptors without close-on-exec, a blocked and an ignored signal: none
  // of it may reach the handler.
  int pipeEnds[2];
  int socketEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, socketEnds), 0);
  sigset_t usr1;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  sigset_t oldMask;
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &usr1, &oldMask), 0);
  const auto oldUsr2 = signal(SIGUSR2, SIG_IGN);
  const std::string address = "mailto:someone@example.com?subject=a%20b&body=c";

  openExternal(address);

  pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
  signal(SIGUSR2, oldUsr2);
  for (int fd : {pipeEnds[0], pipeEnds[1], socketEnds[0], socketEnds[1]}) {
    close(fd);
  }
  const auto records = waitForRecords(1);
  ASSERT_EQ(records.size(), 1u);
  const HandlerRecord &r = records[0];
  EXPECT_EQ(r.at("argc"), "2");
  EXPECT_EQ(r.at("arg0"), "xdg-open");
  EXPECT_EQ(r.at("arg1"), address);
  for (const char *fd : {"fd0", "fd1", "fd2"}) {
    EXPECT_EQ(r.at(fd), "/dev/null") << fd;
  }
  EXPECT_EQ(r.at("otherFds"), "");
  EXPECT_EQ(r.at("cwd"), (root / "work").string());
  EXPECT_EQ(r.at("ownSession"), "yes");
  // Signals 1 to 31; glibc's posix_spawn leaves its own 32 and 33 ignored.
  constexpr unsigned long long standardSignals = (1ULL << 31) - 1;
  EXPECT_EQ(std::stoull(r.at("sigBlk"), nullptr, 16) & standardSignals, 0U);
  EXPECT_EQ(std::stoull(r.at("sigIgn"), nullptr, 16) & standardSignals, 0U);
}

TEST_F(UrlHandlerStart, NoHandlerOnPathStartsNothing) {
  installHandler("work");
  fs::create_directories(root / "empty");
  for (const std::optional<std::string> &path :
       {std::optional<std::string>(":.:" + (root / "empty").string()),
        std::optional<std::string>()}) {
    if (path) {
      setPath(*path);
    } else {
      unsetenv("PATH");
    }
    openExternal("https://example.com/");
    EXPECT_TRUE(childrenOfThisProcess().empty());
  }
  EXPECT_TRUE(fs::is_empty(root / "records"));
}

TEST_F(UrlHandlerStart, TwoCallsStartTwoProcessesAndLeaveNoZombie) {
  installHandler("bin");
  setPath((root / "bin").string());

  openExternal("https://example.com/one");
  openExternal("HTTP://example.com/two");

  const auto records = waitForRecords(2);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_NE(records[0].at("pid"), records[1].at("pid"));
  std::multiset<std::string> addresses{records[0].at("arg1"),
                                       records[1].at("arg1")};
  EXPECT_EQ(addresses, (std::multiset<std::string>{"HTTP://example.com/two",
                                                   "https://example.com/one"}));
  EXPECT_TRUE(reapChildren().empty());
}

TEST_F(UrlHandlerStart, ReturnsWhileTheHandlerRunsAndReapsItAfterwards) {
  installHandler("bin");
  setPath((root / "bin").string());
  const fs::path release = root / "release";
  setenv("OPENER_HOLD", release.c_str(), 1);

  openExternal("https://example.com/slow");

  // The handler holds for up to 30 s; had the call waited for it, it would
  // have finished by now.
  const auto records = waitForRecords(1);
  ASSERT_EQ(records.size(), 1u);
  const std::string pid = records[0].at("pid");
  EXPECT_FALSE(fs::exists(root / "records" / (pid + ".done")));
  const auto running = childrenOfThisProcess();
  ASSERT_EQ(running.size(), 1u);
  EXPECT_EQ(std::to_string(running[0].pid), pid);

  std::ofstream(release).close();
  EXPECT_TRUE(reapChildren().empty());
  EXPECT_TRUE(fs::exists(root / "records" / (pid + ".done")));
}

// What the shell set for the web engine alone stays out of the handler's
// environment; everything else, a user's own setting of the same variable
// too, reaches it unchanged.
TEST_F(UrlHandlerStart, HandlerGetsTheEnvironmentWithoutTheEnginesOwnSettings) {
  installHandler("bin");
  setPath((root / "bin").string());
  constexpr const char *variable = "WEBKIT_DISABLE_COMPOSITING_MODE";
  const std::optional<std::string> userValues[] = {std::nullopt, "0", "1"};
  for (const auto &userValue : userValues) {
    SCOPED_TRACE(userValue.value_or("unset"));
    fs::remove_all(root / "records");
    fs::create_directories(root / "records");
    if (userValue) {
      setenv(variable, userValue->c_str(), 1);
    }
    HandlerRecord expected;
    for (char **entry = environ; *entry != nullptr; ++entry) {
      const std::string text = *entry;
      const auto equals = text.find('=');
      expected["env:" + text.substr(0, equals)] = text.substr(equals + 1);
    }

    disableEngineCompositing();
    EXPECT_STREQ(std::getenv(variable), userValue.value_or("1").c_str());
    openExternal("https://example.com/environment");

    const auto records = waitForRecords(1);
    unsetenv(variable);
    ASSERT_EQ(records.size(), 1u);
    HandlerRecord got;
    for (const auto &[key, value] : records[0]) {
      if (key.rfind("env:", 0) == 0) {
        got[key] = value;
      }
    }
    EXPECT_EQ(got, expected);
  }
}

} // namespace
