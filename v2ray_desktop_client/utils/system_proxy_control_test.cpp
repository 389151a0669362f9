#include "v2ray_desktop_client/utils/system_proxy_control.h"

#include <gtest/gtest.h>

namespace zelk::v2ray {
namespace {

class ProxyAddressTable : public ::testing::TestWithParam<std::pair<const char*, bool>> {};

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

std::vector<QStringList> commandLines(const QList<process::ProcessCommand>& commands) {
  std::vector<QStringList> lines;
  for (const auto& command : commands) {
    lines.push_back(QStringList{command.program} + command.arguments);
  }
  return lines;
}

const QString kKey = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

TEST(WindowsProxyCommands, SettingRunsEveryToolByFullPathWithTheAddressAsItsOwnArgument) {
  const auto commands = windowsProxyCommands("C:/Windows/System32", "127.0.0.1:8080");
  const std::vector<QStringList> expected = {
      {"C:/Windows/System32/reg.exe", "add", kKey, "/v", "ProxyEnable", "/t", "REG_DWORD", "/d", "1", "/f"},
      {"C:/Windows/System32/reg.exe", "add", kKey, "/v", "ProxyServer", "/t", "REG_SZ", "/d", "127.0.0.1:8080", "/f"},
      {"C:/Windows/System32/netsh.exe", "winhttp", "set", "proxy", "proxy-server=127.0.0.1:8080",
       "bypass-list=*.local;<local>"},
      {"C:/Windows/System32/setx.exe", "http_proxy", "127.0.0.1:8080"},
      {"C:/Windows/System32/setx.exe", "https_proxy", "127.0.0.1:8080"},
      {"C:/Windows/System32/WindowsPowerShell/v1.0/powershell.exe", "-Command",
       "[System.Environment]::SetEnvironmentVariable(\"http_proxy\",$env:ZELK_PROXY_ADDRESS)"},
      {"C:/Windows/System32/WindowsPowerShell/v1.0/powershell.exe", "-Command",
       "[System.Environment]::SetEnvironmentVariable(\"https_proxy\",$env:ZELK_PROXY_ADDRESS)"},
  };
  EXPECT_EQ(commandLines(commands), expected);
  // The script never holds the address; PowerShell reads it from its environment.
  EXPECT_EQ(commands[5].environment.value("ZELK_PROXY_ADDRESS"), "127.0.0.1:8080");
  EXPECT_EQ(commands[6].environment.value("ZELK_PROXY_ADDRESS"), "127.0.0.1:8080");
}

TEST(WindowsProxyCommands, ClearingResetsWinHttpAndEmptiesTheVariables) {
  const auto lines = commandLines(windowsProxyCommands("C:/Windows/System32", ""));
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], (QStringList{"C:/Windows/System32/reg.exe", "add", kKey, "/v", "ProxyEnable", "/t", "REG_DWORD",
                                   "/d", "0", "/f"}));
  EXPECT_EQ(lines[1], (QStringList{"C:/Windows/System32/netsh.exe", "winhttp", "reset", "proxy"}));
  EXPECT_EQ(lines[2], (QStringList{"C:/Windows/System32/setx.exe", "http_proxy", ""}));
}

}  // namespace
}  // namespace zelk::v2ray
