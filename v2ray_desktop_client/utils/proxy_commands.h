#pragma once

#include <string>
#include <utility>
#include <vector>

namespace zelk::v2ray {

// One program run to its end, as Windows starts it: a full path, the arguments one by one
// (quoted each on its own when the command line is built) and variables added to the
// inherited environment.
struct NativeCommand {
  std::wstring program;
  std::vector<std::wstring> arguments;
  std::vector<std::pair<std::wstring, std::wstring>> environment;

  friend bool operator==(const NativeCommand&, const NativeCommand&) = default;
};

// The Windows commands that set (non-empty address) or clear ("") the per-user Internet
// Settings proxy, the WinHTTP proxy and the proxy variables. Every program is named by its
// full path inside `systemDirectory`; the address travels as an argument of its own or, for
// PowerShell, in an environment variable, never inside command text.
[[nodiscard]] std::vector<NativeCommand> systemProxyCommands(const std::wstring& systemDirectory,
                                                             const std::wstring& address);

}  // namespace zelk::v2ray
