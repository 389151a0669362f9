/*
 * Checks argument quoting against fixed strings and, when built for Windows, against the system's
 * parser. Each table row goes through quoteWindowsArgument alone and then into a full command line
 * that is parsed back. A separate test pins the joined line, also with no arguments.
 */
#include "foundation/process/command_line.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>

#include <shellapi.h>
#endif

namespace zelk::process {
namespace {

struct Quoting {
  std::wstring argument;
  std::wstring quoted;
};

class WindowsArgumentQuoting : public ::testing::TestWithParam<Quoting> {};

TEST_P(WindowsArgumentQuoting, ReadsBackAsTheSameArgument) {
  EXPECT_EQ(quoteWindowsArgument(GetParam().argument), GetParam().quoted);
#ifdef _WIN32
  // The system's own parser agrees.
  const std::wstring line = windowsCommandLine(L"C:\\Program Files\\tool.exe", {GetParam().argument, L"next"});
  int count = 0;
  LPWSTR* parsed = CommandLineToArgvW(line.c_str(), &count);
  ASSERT_NE(parsed, nullptr);
  // Any other count means the argument was split or swallowed its neighbour, and the indexes below
  // would not hold.
  ASSERT_EQ(count, 3) << line;
  EXPECT_EQ(std::wstring(parsed[0]), L"C:\\Program Files\\tool.exe");
  EXPECT_EQ(std::wstring(parsed[1]), GetParam().argument);
  EXPECT_EQ(std::wstring(parsed[2]), L"next");
  // The pointers and the strings they point to share one block, so this one call frees them all.
  LocalFree(parsed);
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, WindowsArgumentQuoting,
    ::testing::Values(Quoting{L"plain", L"plain"}, Quoting{L"", L"\"\""}, Quoting{L"two words", L"\"two words\""},
                      Quoting{L"tab\there", L"\"tab\there\""}, Quoting{L"say \"hi\"", L"\"say \\\"hi\\\"\""},
                      Quoting{L"C:\\dir with space\\", L"\"C:\\dir with space\\\\\""},
                      Quoting{L"a\\\\\"b", L"\"a\\\\\\\\\\\"b\""}, Quoting{L"C:\\plain\\path", L"C:\\plain\\path"},
                      Quoting{L"host:80\" & calc", L"\"host:80\\\" & calc\""},
                      Quoting{L"x\" --evil \"y", L"\"x\\\" --evil \\\"y\""}));

TEST(WindowsCommandLine, QuotesTheProgramAndEachArgumentOnItsOwn) {
  EXPECT_EQ(windowsCommandLine(L"C:\\Windows\\System32\\reg.exe", {L"add", L"HKCU\\Software\\A B", L"/f"}),
            L"\"C:\\Windows\\System32\\reg.exe\" add \"HKCU\\Software\\A B\" /f");
  EXPECT_EQ(windowsCommandLine(L"tool", {}), L"\"tool\"");
}

}  // namespace
}  // namespace zelk::process
