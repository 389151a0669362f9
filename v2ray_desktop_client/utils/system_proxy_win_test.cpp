/*
 * Runs applySystemProxy with real process starts, but against a temporary folder whose tools are
 * copies of a recording program, so the proxy settings of the machine stay untouched. The fixture
 * builds that folder, and its lines() turns the recorded runs into JSON arrays that the tests
 * compare by position. For refused starts a test passes its own runner, which fakes the refusals
 * and hands the other commands to runCommand. The last test stands apart and asks for the real
 * system directory.
 */
#include "v2ray_desktop_client/utils/system_proxy_win.h"

#include "testing/windows/recorded_runs.h"
#include "testing/windows/windows_child.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace zelk::v2ray::win {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using zelk::testing::narrow;

constexpr const char* kKey = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// A system folder whose reg, netsh, setx and PowerShell are the recorder, which notes how
// each was started.
class SystemProxy : public ::testing::Test {
 protected:
  // The process id in the folder name keeps test processes that run at the same time out of each
  // other's folders.
  void SetUp() override {
    wchar_t temp[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH + 1, temp);
    folder = std::wstring(temp) + L"zelk-system-" + std::to_wstring(GetCurrentProcessId());
    // Parents come before children, as CreateDirectoryW makes one level at a time; the empty entry
    // is the folder itself.
    for (const wchar_t* sub : {L"", L"\\WindowsPowerShell", L"\\WindowsPowerShell\\v1.0"}) {
      CreateDirectoryW((folder + sub).c_str(), nullptr);
    }
    const std::wstring recorder = zelk::testing::helperProgram(L"argument_recorder.exe");
    for (const wchar_t* tool : {L"reg.exe", L"netsh.exe", L"setx.exe", L"WindowsPowerShell\\v1.0\\powershell.exe"}) {
      // FALSE lets the copy replace a file that is already there. A failed copy is fatal, so the
      // test body is skipped and no command is run against an incomplete folder.
      ASSERT_TRUE(CopyFileW(recorder.c_str(), (folder + L"\\" + tool).c_str(), FALSE)) << GetLastError();
    }
  }
  void TearDown() override {
    for (const wchar_t* tool : {L"reg.exe", L"netsh.exe", L"setx.exe", L"WindowsPowerShell\\v1.0\\powershell.exe"}) {
      DeleteFileW((folder + L"\\" + tool).c_str());
    }
    // Deepest first, and after the tools are deleted: RemoveDirectoryW only removes an empty
    // directory.
    for (const wchar_t* sub : {L"\\WindowsPowerShell\\v1.0", L"\\WindowsPowerShell", L""}) {
      RemoveDirectoryW((folder + sub).c_str());
    }
  }
  // The full path in narrow text, to compare with the program named in the recorded JSON.
  [[nodiscard]] std::string tool(const char* name) const { return narrow(folder) + "\\" + name; }
  // Each run as the program and the arguments it received.
  [[nodiscard]] std::vector<json> lines() const {
    // The order of the runs is kept. As applySystemProxy runs its commands one after the other, an
    // index here is also the place of the command in the sequence.
    std::vector<json> found;
    for (const auto& run : recorded.runs()) {
      json line = json::array({run["program"]});
      for (const auto& argument : run["arguments"]) {
        line.push_back(argument);
      }
      found.push_back(line);
    }
    return found;
  }

  // Held without a backslash at its end; the tests and helpers add the separator themselves.
  std::wstring folder;
  zelk::testing::RecordedRuns recorded;
};

TEST_F(SystemProxy, SettingRunsEachToolInTurnWithTheArgumentsItWasBuiltWith) {
  // No runner is given, so the default runCommand really starts the copies. The 10000 ms apply to
  // each command, not to the whole sequence.
  applySystemProxy(folder, L"127.0.0.1:8080", 10000);
  const std::string powershell = tool("WindowsPowerShell\\v1.0\\powershell.exe");
  const std::vector<json> expected = {
      {tool("reg.exe"), "add", kKey, "/v", "ProxyEnable", "/t", "REG_DWORD", "/d", "1", "/f"},
      {tool("reg.exe"), "add", kKey, "/v", "ProxyServer", "/t", "REG_SZ", "/d", "127.0.0.1:8080", "/f"},
      {tool("netsh.exe"), "winhttp", "set", "proxy", "proxy-server=127.0.0.1:8080", "bypass-list=*.local;<local>"},
      {tool("setx.exe"), "http_proxy", "127.0.0.1:8080"},
      {tool("setx.exe"), "https_proxy", "127.0.0.1:8080"},
      {powershell, "-Command", "[System.Environment]::SetEnvironmentVariable(\"http_proxy\",$env:ZELK_PROXY_ADDRESS)"},
      {powershell, "-Command", "[System.Environment]::SetEnvironmentVariable(\"https_proxy\",$env:ZELK_PROXY_ADDRESS)"},
  };
  EXPECT_EQ(lines(), expected);
  const auto runs = recorded.runs();
  ASSERT_EQ(runs.size(), 7u);
  // value() with a default makes a missing variable a failed comparison instead of an exception.
  // Runs 5 and 6 are the two PowerShell ones.
  EXPECT_EQ(runs[5].value("ZELK_PROXY_ADDRESS", ""), "127.0.0.1:8080");
  EXPECT_EQ(runs[6].value("ZELK_PROXY_ADDRESS", ""), "127.0.0.1:8080");
}

TEST_F(SystemProxy, ClearingResetsWinHttpAndEmptiesTheVariables) {
  applySystemProxy(folder, L"", 10000);
  const auto found = lines();
  ASSERT_EQ(found.size(), 6u);
  EXPECT_EQ(found[0], json({tool("reg.exe"), "add", kKey, "/v", "ProxyEnable", "/t", "REG_DWORD", "/d", "0", "/f"}));
  EXPECT_EQ(found[1], json({tool("netsh.exe"), "winhttp", "reset", "proxy"}));
  // The empty value has to survive the trip through the Windows command line, where an unquoted
  // empty argument would vanish and leave two entries instead of three.
  EXPECT_EQ(found[2], json({tool("setx.exe"), "http_proxy", ""}));
  EXPECT_EQ(found[3], json({tool("setx.exe"), "https_proxy", ""}));
}

// The system refusing starts of netsh, as Wine's first starts beside a busy server may (a
// new process dying while it is set up): a refused start is tried again, a missing program
// is not, and the other commands run either way.
struct RefusedStart {
  const char* name;
  // Decides whether a retry follows: the file-not-found error ends the attempts at once, the
  // internal error does not.
  DWORD error;
  // How many starts of netsh are refused, counted from the first; 1000 is far above kStartAttempts
  // and so means all of them.
  int refusals;
  // Starts of netsh expected in all, the refused ones included.
  int starts;
  // Runs expected from all the tools together: 6 when netsh ran in the end, 5 when it was left
  // out.
  std::size_t recorded;
};

// SystemProxy already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in that base a second time.
class RefusedStarts : public SystemProxy, public ::testing::WithParamInterface<RefusedStart> {};

TEST_P(RefusedStarts, AreStartedAgainUnlessTheProgramIsMissing) {
  const RefusedStart& refused = GetParam();
  const std::wstring netsh = folder + L"\\netsh.exe";
  int starts = 0;
  applySystemProxy(folder, L"", 10000, [&](const NativeCommand& command, unsigned long timeoutMs) {
    // The && counts only starts of netsh. With one refusal the first start gives 1 <= 1 and is
    // refused, the second gives 2 <= 1 and goes on to the real runner.
    if (command.program == netsh && ++starts <= refused.refusals) {
      process::win::RunOutcome outcome;
      outcome.error = refused.error;
      return outcome;
    }
    return runCommand(command, timeoutMs);
  });
  EXPECT_EQ(starts, refused.starts) << refused.name;
  const auto found = lines();
  ASSERT_EQ(found.size(), refused.recorded) << refused.name;
  EXPECT_EQ(found.front()[0], tool("reg.exe"));
  // Clearing puts netsh second. When it is left out, the first setx run moves up to index 1, so
  // the comparison must be false for five runs.
  EXPECT_EQ(found[1][0] == tool("netsh.exe"), refused.recorded == 6u) << refused.name;
  EXPECT_EQ(found.back()[0], tool("WindowsPowerShell\\v1.0\\powershell.exe"));
}

// An internal error once costs one extra start; repeated, it ends after kStartAttempts and netsh
// is dropped. A missing program gets a single start.
INSTANTIATE_TEST_SUITE_P(Starts, RefusedStarts,
                         ::testing::Values(RefusedStart{"refused once", ERROR_INTERNAL_ERROR, 1, 2, 6u},
                                           RefusedStart{"refused every time", ERROR_INTERNAL_ERROR, 1000,
                                                        kStartAttempts, 5u},
                                           RefusedStart{"its program missing", ERROR_FILE_NOT_FOUND, 1000, 1, 5u}));

// Whatever a server's name holds, it arrives as the one argument it was put in, and the
// PowerShell script never holds it.
class HostileNames : public SystemProxy, public ::testing::WithParamInterface<const wchar_t*> {};

TEST_P(HostileNames, StayInsideTheirOwnArgument) {
  const std::wstring address = GetParam();
  const std::string text = narrow(address);
  applySystemProxy(folder, address, 10000);
  const auto found = lines();
  ASSERT_EQ(found.size(), 7u);
  // The sizes count the program too: reg has nine arguments, netsh five. An address that broke out
  // of its quotes would change the count or shift the entry after "/d", which is index 8.
  EXPECT_EQ(found[1].size(), 10u);
  EXPECT_EQ(found[1][8], text);
  EXPECT_EQ(found[2].size(), 6u);
  EXPECT_EQ(found[2][4], "proxy-server=" + text);
  EXPECT_EQ(found[3], json({tool("setx.exe"), "http_proxy", text}));
  // Program, "-Command" and script make three entries. The script must not contain the address;
  // the check after the loop finds it in the environment instead.
  for (const auto& line : {found[5], found[6]}) {
    EXPECT_EQ(line.size(), 3u);
    EXPECT_EQ(line[2].get<std::string>().find(text), std::string::npos) << "the address in the script";
  }
  EXPECT_EQ(recorded.runs()[5].value("ZELK_PROXY_ADDRESS", ""), text);
}

// The names hold what command-line quoting or a command shell treats specially: quotes, blanks, a
// backslash right before a quote, doubled backslashes, a %variable% and the operators ^, | and >.
// Each must arrive unchanged, so %COMSPEC% must not be expanded.
INSTANTIATE_TEST_SUITE_P(Names, HostileNames,
                         ::testing::Values(L"evil.example:80\" & calc.exe & \"", L"two words.example:80",
                                           L"x\\\" /f /v Evil:1", L"trail\\\\:80", L"%COMSPEC%:80", L"a^b|c>d:80"));

// That kernel32.dll lies in the directory shows it is the system one and not merely some path that
// was returned.
TEST(SystemDirectory, IsTheSystemsOwn) {
  const std::wstring directory = systemDirectory();
  EXPECT_FALSE(directory.empty());
  EXPECT_NE(GetFileAttributesW((directory + L"\\kernel32.dll").c_str()), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
}  // namespace zelk::v2ray::win
