#pragma once

#include "plugin/windows/request_records.h"
#include "plugin/windows/service_pipe_client.h"
#include "plugin/windows/socket_ops.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace zelk::plugin {

enum class RelayState : std::int32_t { Stopped = 0, Starting = 1, Running = 2, Error = 3 };

// How long a start waits for the service's relay to listen on its local port.
struct RelayWaitSettings {
  int attempts = 30;
  Duration connectWait{100};
  Duration pause{100};

  friend bool operator==(const RelayWaitSettings&, const RelayWaitSettings&) = default;
};

// Asks the service to run its local relay proxy and confirms that it listens.
//
// States: Stopped at start and after Stop; Starting during Start; Running once
// the port answered; Error when the service refused, the port was taken
// before the start, or the port never answered. Start and Stop hold the lock
// throughout; IsRunning asks the service and takes no lock.
class RelayProxyManager {
 public:
  explicit RelayProxyManager(const ServicePipeClient& pipe, RelayWaitSettings wait = {});

  // The process's manager; its exit handler stops a relay that is not Stopped.
  [[nodiscard]] static RelayProxyManager& Instance();

  void SetAppDir(const std::string& directory);
  [[nodiscard]] bool Start(const RelayProxyParams& params, std::string& error);
  void Stop();
  // Stop, unless another thread holds the lock: used at process exit, where
  // that thread is already gone.
  void StopIfIdle();
  [[nodiscard]] bool IsRunning() const;

  [[nodiscard]] RelayState state() const { return _state.load(); }
  [[nodiscard]] std::int32_t localPort() const;

 private:
  void _setState(RelayState state) { _state.exchange(state); }
  void _stopLocked();
  [[nodiscard]] bool _waitForLocalPort(std::string& error) const;

  const ServicePipeClient& _pipe;
  RelayWaitSettings _wait;
  std::atomic<RelayState> _state{RelayState::Stopped};
  std::atomic<std::int32_t> _localPort{0};
  mutable std::mutex _mutex;
  std::string _appDir;
};

}  // namespace zelk::plugin
