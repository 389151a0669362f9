#include "v2ray_desktop_client/utils/system_proxy_win.h"

namespace zelk::v2ray::win {

namespace {

// A pause before a refused start is tried again.
constexpr DWORD kStartRetryPauseMs = 100;

bool programMissing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

}  // namespace

std::wstring systemDirectory() {
  wchar_t buffer[MAX_PATH] = {};
  const UINT length = GetSystemDirectoryW(buffer, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) {
    return {};
  }
  return std::wstring(buffer, length);
}

process::win::RunOutcome runCommand(const NativeCommand& command, unsigned long timeoutMs) {
  return process::win::runToEnd(command.program, command.arguments, command.environment, timeoutMs);
}

void applySystemProxy(const std::wstring& directory, const std::wstring& address, unsigned long timeoutMs,
                      const CommandRunner& run) {
  for (const auto& command : systemProxyCommands(directory, address)) {
    // A start can fail for a moment (the new process dying while the system sets it up);
    // a command left out then would leave the proxy half set or half cleared.
    for (int attempt = 1; attempt <= kStartAttempts; ++attempt) {
      const auto outcome = run(command, timeoutMs);
      if (outcome.started || programMissing(outcome.error) || attempt == kStartAttempts) {
        break;
      }
      Sleep(kStartRetryPauseMs);
    }
  }
}

}  // namespace zelk::v2ray::win
