/*
 * Checks, without starting a process, which texts pass as a proxy address and which command lines
 * are built from one. The table feeds single texts to isValidProxyAddress; the other tests call
 * systemProxyCommands and flatten its result through commandLines, so that program, arguments and
 * order are compared as plain nested vectors. A given address must yield the seven commands that
 * set the proxy, an empty one the six that clear it.
 */
#include "v2ray_desktop_client/utils/system_proxy_control.h"

#include "v2ray_desktop_client/utils/proxy_commands.h"

#include <gtest/gtest.h>

namespace zelk::v2ray {
namespace {

class ProxyAddressTable : public ::testing::TestWithParam<std::pair<const char*, bool>> {};

// The address is streamed into the failure message, as the numbered names of the cases do not tell
// which text failed.
TEST_P(ProxyAddressTable, OnlyHostColonPortPasses) {
  EXPECT_EQ(isValidProxyAddress(GetParam().first), GetParam().second) << GetParam().first;
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, ProxyAddressTable,
    ::testing::Values(std::pair{"127.0.0.1:10808", true}, std::pair{"proxy.example.com:3128", true},
                      std::pair{"localhost:1", true}, std::pair{"[::1]:8080", true},
                      std::pair{"[2001:db8::1]:65535", true}, std::pair{"127.0.0.1", false},
                      std::pair{"127.0.0.1:0", false}, std::pair{"127.0.0.1:65536", false}, std::pair{":8080", false},
                      std::pair{"256.1.1.1:80", false}, std::pair{"socks://127.0.0.1:10808", false},
                      std::pair{"host:80\" & calc", false}, std::pair{"a b:80", false}, std::pair{"host;rm:80", false},
                      std::pair{"-bad.example:80", false}, std::pair{"[zz::1]:80", false}, std::pair{"host:+80", false},
                      std::pair{"", false}));

// Puts the program in front of its arguments, one vector per command. The environment is left out,
// so a test that cares for it must look at the commands themselves.
std::vector<std::vector<std::wstring>> commandLines(const std::vector<NativeCommand>& commands) {
  std::vector<std::vector<std::wstring>> lines;
  for (const auto& command : commands) {
    std::vector<std::wstring> line{command.program};
    line.insert(line.end(), command.arguments.begin(), command.arguments.end());
    lines.push_back(line);
  }
  return lines;
}

const std::wstring kKey = L"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

TEST(WindowsProxyCommands, SettingRunsEveryToolByFullPathWithTheAddressAsItsOwnArgument) {
  // The directory comes with forward slashes and one at its end, while the expected paths have
  // single backslashes: this also covers how the directory is normalised.
  const auto commands = systemProxyCommands(L"C:/Windows/System32/", L"127.0.0.1:8080");
  const std::vector<std::vector<std::wstring>> expected = {
      {L"C:\\Windows\\System32\\reg.exe", L"add", kKey, L"/v", L"ProxyEnable", L"/t", L"REG_DWORD", L"/d", L"1", L"/f"},
      {L"C:\\Windows\\System32\\reg.exe", L"add", kKey, L"/v", L"ProxyServer", L"/t", L"REG_SZ", L"/d",
       L"127.0.0.1:8080", L"/f"},
      {L"C:\\Windows\\System32\\netsh.exe", L"winhttp", L"set", L"proxy", L"proxy-server=127.0.0.1:8080",
       L"bypass-list=*.local;<local>"},
      {L"C:\\Windows\\System32\\setx.exe", L"http_proxy", L"127.0.0.1:8080"},
      {L"C:\\Windows\\System32\\setx.exe", L"https_proxy", L"127.0.0.1:8080"},
      {L"C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe", L"-Command",
       L"[System.Environment]::SetEnvironmentVariable(\"http_proxy\",$env:ZELK_PROXY_ADDRESS)"},
      {L"C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe", L"-Command",
       L"[System.Environment]::SetEnvironmentVariable(\"https_proxy\",$env:ZELK_PROXY_ADDRESS)"},
  };
  EXPECT_EQ(commandLines(commands), expected);
  // The script never holds the address; PowerShell reads it from its environment.
  using Variables = std::vector<std::pair<std::wstring, std::wstring>>;
  EXPECT_EQ(commands[5].environment, (Variables{{L"ZELK_PROXY_ADDRESS", L"127.0.0.1:8080"}}));
  EXPECT_EQ(commands[6].environment, (Variables{{L"ZELK_PROXY_ADDRESS", L"127.0.0.1:8080"}}));
}

TEST(WindowsProxyCommands, ClearingResetsWinHttpAndEmptiesTheVariables) {
  const auto lines = commandLines(systemProxyCommands(L"C:\\Windows\\System32", L""));
  // One fewer than for setting, as only ProxyEnable is written and ProxyServer gets no command.
  // The check is fatal because the lines below index into the list.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], (std::vector<std::wstring>{L"C:\\Windows\\System32\\reg.exe", L"add", kKey, L"/v", L"ProxyEnable",
                                                 L"/t", L"REG_DWORD", L"/d", L"0", L"/f"}));
  EXPECT_EQ(lines[1], (std::vector<std::wstring>{L"C:\\Windows\\System32\\netsh.exe", L"winhttp", L"reset", L"proxy"}));
  // The empty value must stay in the list as an argument of its own; dropped, it would leave setx
  // with a name and no value.
  EXPECT_EQ(lines[2], (std::vector<std::wstring>{L"C:\\Windows\\System32\\setx.exe", L"http_proxy", L""}));
}

}  // namespace
}  // namespace zelk::v2ray
