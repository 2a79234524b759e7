// The Windows desktop URL handler start, for real: CreateProcessW starts the
// recording rundll32.exe stand-in, and the tests read what arrived in it.

#include "handler_fixture.hpp"
#include "links/command_line_windows.hpp"
#include "links/opener.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Hostile text for the command line: quotes, backslash runs next to quotes
// and at the end, separators, and what only a shell would give a meaning.
const std::vector<std::wstring> hostileArguments = {
    L"",       L" ",          L"plain",        L"a b",
    L"\t",     L"a\tb\nc\vd", L"\"",           L"\"\"",
    L"a\"b",   L"\\",         L"\\\\",         L"a\\",
    L"a\\\\",  L"a\\b\\\\c",  L"a\\\"b",       L"a\\\\\"b",
    L"\\\"",   L"\"\\",       L"\" \\\" \\\\", L"ends with space ",
    L"%PATH%", L"a&b&&c",     L"^a^^b^",       L"|<>()!",
    L"bücher", L"日本語",     L"\U0001F600",   L"\\\\server\\share\\",
};

TEST(CommandLineQuoting, RoundTripsThroughCommandLineToArgvW) {
  for (const std::wstring &argument : hostileArguments) {
    SCOPED_TRACE(testing::Message()
                 << "argument #" << (&argument - hostileArguments.data()));
    const std::wstring line =
        commandLine(L"C:\\Program Files\\x.exe", {L"first", argument, L"last"});
    int count = 0;
    wchar_t **split = CommandLineToArgvW(line.c_str(), &count);
    ASSERT_NE(split, nullptr);
    const std::vector<std::wstring> got(split, split + count);
    LocalFree(split);
    EXPECT_EQ(got, (std::vector<std::wstring>{L"C:\\Program Files\\x.exe",
                                              L"first", argument, L"last"}));
  }
}

// rundll32 passes the rest of its command line on unparsed, so anything
// that needs no quotes must stay byte for byte as it was.
TEST(CommandLineQuoting, QuotesOnlyWhatNeedsIt) {
  const struct {
    std::wstring argument, quoted;
  } cases[] = {
      {L"https://example.test/a?b=1&c=%20^",
       L"https://example.test/a?b=1&c=%20^"},
      {L"a\\b\\", L"a\\b\\"},
      {L"", L"\"\""},
      {L"a b\\", L"\"a b\\\\\""},
      {L"a\\\"b", L"\"a\\\\\\\"b\""},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(quoteArgument(c.argument), c.quoted);
  }
}

TEST_F(UrlHandlerStart, AddressArrivesAsOneArgumentOfTheRightProgram) {
  const std::string addresses[] = {
      "https://example.test/plain?a=1&b=2",
      "HTTPS://EXAMPLE.TEST/%41%20%PATH%",
      "mailto:someone@example.test?subject=Hi%20there&body=a&cc=b",
      "https://example.test/a&&calc&b^^c^|x<y>z",
      "https://example.test/with space",
      "https://example.test/\"quoted\" \"",
      "https://example.test/back\\slash\\",
      "https://example.test/\\\"",
      "https://example.test/run\\\\\\\\",
      "https://example.test/\ttab",
      "https://b\xC3\xBC"
      "cher.test/\xE6\x97\xA5\xE6\x9C\xAC/\xF0\x9F\x98\x80",
      "",
  };
  const std::wstring program = handlerDir + L"\\rundll32.exe";
  for (const std::string &address : addresses) {
    SCOPED_TRACE("address: " + address);
    const Record record = recordOf([&] { startUrlHandler(address); });
    const std::vector<std::wstring> expected = {
        program, L"url.dll,FileProtocolHandler", utf16(address)};
    EXPECT_TRUE(samePath(record.path, program))
        << "ran: " << testing::PrintToString(record.path);
    EXPECT_EQ(record.shellArgs, expected);
    EXPECT_EQ(record.runtimeArgs, expected);
    EXPECT_EQ(record.stdIn, L"nul");
    EXPECT_EQ(record.stdOut, L"nul");
    EXPECT_EQ(record.stdErr, L"nul");
    EXPECT_EQ(record.probe, L"none") << "an inheritable handle of ours arrived";
    EXPECT_TRUE(samePath(record.directory, workDir))
        << "ran in: " << testing::PrintToString(record.directory);
  }
}

TEST_F(UrlHandlerStart, TwoCallsStartTwoProcesses) {
  const DWORD before = processesStarted();
  startUrlHandler("https://example.test/one");
  startUrlHandler("https://example.test/two");
  waitForChildren();
  EXPECT_EQ(processesStarted() - before, 2u);
  std::vector<std::wstring> arguments;
  for (const std::wstring &log : logs()) {
    arguments.push_back(readRecord(log).shellArgs.back());
  }
  std::sort(arguments.begin(), arguments.end());
  EXPECT_EQ(arguments,
            (std::vector<std::wstring>{L"https://example.test/one",
                                       L"https://example.test/two"}));
}

// Text that is not UTF-8 is ignored like any malformed address, and so is
// text that a command line cannot carry.
TEST_F(UrlHandlerStart, InvalidTextStartsNothing) {
  const std::string texts[] = {
      "https://example.test/\xFF",
      "https://example.test/\xC0\xAF",     // overlong "/"
      "https://example.test/\xED\xA0\x80", // a UTF-16 surrogate
      "https://example.test/\xE6\x97",     // cut short
      std::string("https://example.test/\0x", 23),
  };
  expectNoStart([&] {
    for (const std::string &text : texts) {
      startUrlHandler(text);
    }
  });
}

// Only the decoys are reachable: through "", ".", relative entries, the
// working directory and the program's folder; or PATH is not set at all.
// None may run.
TEST_F(UrlHandlerStart, NoHandlerOnPathStartsNothing) {
  for (const wchar_t *path :
       {L";.;rel;C:rel;\\rel;", static_cast<const wchar_t *>(nullptr)}) {
    SetEnvironmentVariableW(L"PATH", path);
    expectNoStart([] { startUrlHandler("https://example.test/"); });
  }
}

} // namespace
