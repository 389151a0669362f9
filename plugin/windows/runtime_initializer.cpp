/*
 * Tries the runtime's Init until it succeeds or the attempts run out, then gives the relay manager
 * the directory either way. The calling thread is blocked during the pauses.
 */
#include "plugin/windows/runtime_initializer.h"

#include "plugin/windows/debug_output.h"

#include <thread>

namespace zelk::plugin {

void InitializeRuntime(VpnRuntime& runtime, RelayProxyManager& relay, const std::string& appDirectory,
                       InitRetrySettings retry) {
  DebugOutput("VeviDadPlugin: App directory: " + appDirectory + "\n");
  std::string error;
  std::string closing = "VeviDadPlugin: VpnRuntime init failed after retries - will retry on connect\n";
  for (int attempt = 1; attempt <= retry.attempts; ++attempt) {
    if (runtime.Init(appDirectory, error)) {
      closing = "VeviDadPlugin: VpnRuntime initialized successfully\n";
      break;
    }
    DebugOutput("VeviDadPlugin: VpnRuntime init attempt " + std::to_string(attempt) + " failed: " + error + "\n");
    // No pause follows the last attempt: five attempts at 500 ms pause four times, 2 s in all.
    if (attempt < retry.attempts) {
      std::this_thread::sleep_for(retry.pause);
    }
  }
  DebugOutput(closing);
  relay.SetAppDir(appDirectory);
}

}  // namespace zelk::plugin
