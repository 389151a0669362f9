/*
 * Builds the list of Windows commands that set or clear the system proxy; nothing is run here. An
 * empty address selects clearing. Setting gives seven commands, clearing six, because ProxyServer
 * is written only when there is an address. The caller gets them in the order they were added,
 * with the registry first, then WinHTTP, then the environment variables.
 */
#include "v2ray_desktop_client/utils/proxy_commands.h"

namespace zelk::v2ray {

namespace {

constexpr const wchar_t* kInternetSettings = L"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
// PowerShell reads the address from here, so no value is ever parsed as script.
constexpr const wchar_t* kAddressVariable = L"ZELK_PROXY_ADDRESS";

}  // namespace

std::vector<NativeCommand> systemProxyCommands(const std::wstring& systemDirectory, const std::wstring& address) {
  std::wstring directory = systemDirectory;
  // Brings the directory to one form, so that "C:/Windows/System32/" and "C:\Windows\System32"
  // both give "C:\Windows\System32\reg.exe", without a doubled separator.
  for (auto& c : directory) {
    if (c == L'/') {
      c = L'\\';
    }
  }
  while (!directory.empty() && directory.back() == L'\\') {
    directory.pop_back();
  }
  const auto tool = [&](const wchar_t* name) { return directory + L"\\" + name; };
  const std::wstring reg = tool(L"reg.exe");
  const bool set = !address.empty();

  std::vector<NativeCommand> commands;
  // The /f switch overwrites an existing value without asking; otherwise reg would wait for an
  // answer.
  commands.push_back(
      {reg,
       {L"add", kInternetSettings, L"/v", L"ProxyEnable", L"/t", L"REG_DWORD", L"/d", set ? L"1" : L"0", L"/f"},
       {}});
  if (set) {
    commands.push_back(
        {reg, {L"add", kInternetSettings, L"/v", L"ProxyServer", L"/t", L"REG_SZ", L"/d", address, L"/f"}, {}});
    // No quotes inside the arguments: no shell reads them, and netsh takes the bare forms.
    commands.push_back({tool(L"netsh.exe"),
                        {L"winhttp", L"set", L"proxy", L"proxy-server=" + address, L"bypass-list=*.local;<local>"},
                        {}});
  } else {
    commands.push_back({tool(L"netsh.exe"), {L"winhttp", L"reset", L"proxy"}, {}});
  }
  commands.push_back({tool(L"setx.exe"), {L"http_proxy", address}, {}});
  commands.push_back({tool(L"setx.exe"), {L"https_proxy", address}, {}});
  for (const wchar_t* variable : {L"http_proxy", L"https_proxy"}) {
    commands.push_back({tool(L"WindowsPowerShell\\v1.0\\powershell.exe"),
                        {L"-Command", std::wstring(L"[System.Environment]::SetEnvironmentVariable(\"") + variable +
                                          L"\",$env:" + kAddressVariable + L")"},
                        {{kAddressVariable, address}}});
  }
  return commands;
}

}  // namespace zelk::v2ray
