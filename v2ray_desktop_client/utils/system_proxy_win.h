#pragma once

#include "foundation/process/run_to_end_win.h"
#include "v2ray_desktop_client/utils/proxy_commands.h"

#include <functional>
#include <string>

namespace zelk::v2ray::win {

// The system's own directory ("C:\Windows\System32"), or empty when it cannot be read.
[[nodiscard]] std::wstring systemDirectory();

// Runs one command to its end or for at most the time-out given.
using CommandRunner = std::function<process::win::RunOutcome(const NativeCommand&, unsigned long timeoutMs)>;

// Starts the command as process::win::runToEnd does.
[[nodiscard]] process::win::RunOutcome runCommand(const NativeCommand& command, unsigned long timeoutMs);

// How often a command the system refused to start is started before it is left out.
inline constexpr int kStartAttempts = 3;

// Runs the commands of systemProxyCommands() for `address` ("" clears) from `directory`,
// one after the other, each to its end or for at most `timeoutMs`. A command the system
// refused to start is started again, up to kStartAttempts times in all, unless its program
// is missing; what a command that ran reports is ignored, as each step is best effort.
// Blocks the calling thread.
void applySystemProxy(const std::wstring& directory, const std::wstring& address, unsigned long timeoutMs,
                      const CommandRunner& run = runCommand);

}  // namespace zelk::v2ray::win
