#include "v2ray_desktop_client/utils/system_proxy_win.h"

#include "foundation/process/run_to_end_win.h"
#include "v2ray_desktop_client/utils/proxy_commands.h"

namespace zelk::v2ray::win {

std::wstring systemDirectory() {
  wchar_t buffer[MAX_PATH] = {};
  const UINT length = GetSystemDirectoryW(buffer, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) {
    return {};
  }
  return std::wstring(buffer, length);
}

void applySystemProxy(const std::wstring& directory, const std::wstring& address, unsigned long timeoutMs) {
  for (const auto& command : systemProxyCommands(directory, address)) {
    (void)process::win::runToEnd(command.program, command.arguments, command.environment, timeoutMs);
  }
}

}  // namespace zelk::v2ray::win
