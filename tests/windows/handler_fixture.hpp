// The rundll32.exe stand-in's world for the Windows tests: a private folder
// with the stand-in on an absolute PATH entry and decoys, and the records it
// writes.
#pragma once

#include "links/opener.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

std::wstring directoryOf(const std::wstring &path) {
  return path.substr(0, path.find_last_of(L'\\'));
}

std::wstring ownDirectory() {
  wchar_t path[MAX_PATH];
  return directoryOf(
      std::wstring(path, GetModuleFileNameW(nullptr, path, MAX_PATH)));
}

std::wstring utf16(const std::string &utf8) {
  std::wstring wide(utf8.size(), L'\0');
  wide.resize(MultiByteToWideChar(CP_UTF8, 0, utf8.data(),
                                  static_cast<int>(utf8.size()), wide.data(),
                                  static_cast<int>(wide.size())));
  return wide;
}

struct Record {
  std::wstring path, commandLine;
  std::vector<std::wstring> shellArgs, runtimeArgs;
  std::wstring stdIn, stdOut, stdErr, probe, directory;
};

Record readRecord(const std::wstring &file) {
  std::ifstream in(file.c_str(), std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), {}};
  std::vector<std::wstring> fields;
  std::wstring field;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto c =
        static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) |
                             static_cast<unsigned char>(bytes[i + 1]) << 8);
    if (c == L'\0') {
      fields.push_back(field);
      field.clear();
    } else {
      field += c;
    }
  }
  Record record;
  std::size_t next = 0;
  auto take = [&] {
    return next < fields.size() ? fields[next++] : L"<missing>";
  };
  auto takeList = [&] {
    std::vector<std::wstring> list(std::stoul(take()));
    for (std::wstring &item : list) {
      item = take();
    }
    return list;
  };
  record.path = take();
  record.commandLine = take();
  record.shellArgs = takeList();
  record.runtimeArgs = takeList();
  record.stdIn = take();
  record.stdOut = take();
  record.stdErr = take();
  record.probe = take();
  record.directory = take();
  return record;
}

HANDLE openFile(const std::wstring &path, bool inheritable) {
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), nullptr, inheritable};
  return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &attributes,
                     CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// A private folder with the stand-in on an absolute PATH entry and decoys of
// the same name in the working directory and in a relative entry; the test
// program's own folder holds one too (the build puts it there). The test
// process runs in a job, so every process it starts is counted and can be
// waited for.
class UrlHandlerStart : public testing::Test {
protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    root = std::wstring(temp) + L"desktop-shell-opener-" +
           std::to_wstring(GetCurrentProcessId());
    standin = ownDirectory() + L"\\rundll32.exe";
    handlerDir = root + L"\\bin";
    logDir = root + L"\\logs";
    workDir = root + L"\\work";
    for (const std::wstring &dir :
         {root, handlerDir, logDir, workDir, workDir + L"\\rel"}) {
      ASSERT_TRUE(CreateDirectoryW(dir.c_str(), nullptr)) << GetLastError();
    }
    for (const std::wstring &dir : {handlerDir, workDir, workDir + L"\\rel"}) {
      ASSERT_TRUE(
          CopyFileW(standin.c_str(), (dir + L"\\rundll32.exe").c_str(), TRUE));
    }
    GetCurrentDirectoryW(MAX_PATH, temp);
    oldDirectory = temp;
    ASSERT_TRUE(SetCurrentDirectoryW(workDir.c_str()));
    SetEnvironmentVariableW(L"STANDIN_LOG_DIR", logDir.c_str());
    // Decoys first, the real one next, and Windows' own after it.
    setPath(L";.;rel;" + handlerDir + L";C:\\windows\\system32");

    probePath = root + L"\\probe";
    probe = openFile(probePath, true);
    ASSERT_NE(probe, INVALID_HANDLE_VALUE);
    SetEnvironmentVariableW(
        L"STANDIN_PROBE_HANDLE",
        std::to_wstring(reinterpret_cast<ULONG_PTR>(probe)).c_str());

    job = CreateJobObjectW(nullptr, nullptr);
    ASSERT_NE(job, nullptr);
    ASSERT_TRUE(AssignProcessToJobObject(job, GetCurrentProcess()));
  }

  void TearDown() override {
    SetCurrentDirectoryW(oldDirectory.c_str());
    CloseHandle(probe);
    // The job stays: a process cannot leave one. Children are done by now.
    for (const std::wstring &log : logs()) {
      DeleteFileW(log.c_str());
    }
    for (const std::wstring &dir : {handlerDir, workDir + L"\\rel", workDir}) {
      DeleteFileW((dir + L"\\rundll32.exe").c_str());
    }
    DeleteFileW(probePath.c_str());
    for (const std::wstring &dir :
         {handlerDir, logDir, workDir + L"\\rel", workDir, root}) {
      RemoveDirectoryW(dir.c_str());
    }
  }

  static void setPath(const std::wstring &path) {
    SetEnvironmentVariableW(L"PATH", path.c_str());
  }

  JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting() const {
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info{};
    QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &info,
                              sizeof(info), nullptr);
    return info;
  }

  DWORD processesStarted() const { return accounting().TotalProcesses; }

  // Waits until every child has ended; the stand-in writes its record
  // before it ends.
  void waitForChildren() const {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (accounting().ActiveProcesses > 1) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline)
          << "a child did not end";
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  std::vector<std::wstring> logs() const {
    std::vector<std::wstring> found;
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW((logDir + L"\\*.log").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        found.push_back(logDir + L"\\" + entry.cFileName);
      } while (FindNextFileW(search, &entry));
      FindClose(search);
    }
    return found;
  }

  // Runs a call that must start the handler once; returns what it recorded.
  Record recordOf(const std::function<void()> &start) {
    const DWORD before = processesStarted();
    start();
    waitForChildren();
    EXPECT_EQ(processesStarted() - before, 1u);
    const std::vector<std::wstring> found = logs();
    EXPECT_EQ(found.size(), 1u);
    Record record = found.empty() ? Record{} : readRecord(found.front());
    for (const std::wstring &log : found) {
      DeleteFileW(log.c_str());
    }
    return record;
  }

  // Runs a call that must start nothing.
  void expectNoStart(const std::function<void()> &start) {
    const DWORD before = processesStarted();
    start();
    waitForChildren();
    EXPECT_EQ(processesStarted(), before);
    EXPECT_TRUE(logs().empty());
  }

  std::wstring root, standin, handlerDir, logDir, workDir, oldDirectory,
      probePath;
  HANDLE probe = INVALID_HANDLE_VALUE;
  HANDLE job = nullptr;
};

[[maybe_unused]] bool samePath(const std::wstring &a, const std::wstring &b) {
  return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

} // namespace
