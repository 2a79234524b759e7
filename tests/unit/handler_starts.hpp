#pragma once

// What the tests of the real process start look at: the records of the
// recording xdg-open (xdg_open_recorder.cpp), this process's children, and
// the main context whose child watches reap them.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

// One start of the recorder: its "key value" lines.
using HandlerRecord = std::map<std::string, std::string>;

// Copies the recorder into dir as xdg-open; returns its path.
std::filesystem::path installRecordingHandler(const std::filesystem::path &dir);

// Every record the recorder has written into dir so far.
std::vector<HandlerRecord> handlerRecords(const std::filesystem::path &dir);

struct Child {
  pid_t pid;
  char state;
};

std::vector<Child> childrenOfThisProcess();

// Runs the default main context, as the window's loop does, until done() or
// the timeout; returns done().
bool spinUntil(const std::function<bool()> &done,
               std::chrono::milliseconds timeout);
