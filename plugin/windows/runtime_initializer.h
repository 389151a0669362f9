#pragma once

#include "plugin/windows/relay_proxy_manager.h"
#include "plugin/windows/vpn_runtime.h"

#include <chrono>
#include <string>

namespace zelk::plugin {

struct InitRetrySettings {
  int attempts = 5;
  std::chrono::milliseconds pause{500};

  friend bool operator==(const InitRetrySettings&, const InitRetrySettings&) = default;
};

// Finds the service for the runtime, retrying a few times, and hands the
// application directory to the relay manager. Logs each step; always
// completes, since a connect probes the service again by itself.
void InitializeRuntime(VpnRuntime& runtime, RelayProxyManager& relay, const std::string& appDirectory,
                       InitRetrySettings retry = {});

}  // namespace zelk::plugin
