#pragma once

#include "plugin/windows/request_records.h"
#include "plugin/windows/service_pipe_client.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace zelk::plugin {

enum class RuntimeState : std::int32_t {
  Disconnected = 0,
  Connecting = 1,
  Connected = 2,
  Disconnecting = 3,
  Error = 5,
};

// The state's name on the channels.
[[nodiscard]] std::string VpnStateName(RuntimeState state);

// The status snapshot of the one VPN connection.
struct VpnStatusInfo {
  RuntimeState state = RuntimeState::Disconnected;
  std::string server_ip;
  std::string assigned_ip;
  std::int64_t connected_at = 0;  // Unix seconds
  std::int64_t bytes_rx = 0;
  std::int64_t bytes_tx = 0;
  std::string server_id;
  std::string session_id;
  std::string access_code;
  std::string server_country;
  std::string server_city;
  std::string server_country_code;
  std::int32_t latency_ms = 0;
  bool use_tor = false;

  friend bool operator==(const VpnStatusInfo&, const VpnStatusInfo&) = default;
};

// The plugin's connection state machine and status store.
//
// States: Disconnected at start and after Disconnect; Connecting while Connect
// talks to the service; Connected once the service accepted; Error after a
// refused or failed connect (left by Connect or Disconnect); Disconnecting
// while Disconnect talks to the service. Connect and Disconnect run one at a
// time (the dispatcher's operation flag); the snapshot may be read from any
// thread.
class VpnRuntime {
 public:
  using UnixClock = std::function<std::int64_t()>;

  explicit VpnRuntime(const ServicePipeClient& pipe, UnixClock now = {});

  // The process's runtime. Its exit handler ends a live connection at the
  // service and releases the socket library.
  [[nodiscard]] static VpnRuntime& Instance();

  // Probes the service once, until it has been found.
  [[nodiscard]] bool Init(const std::string& appDir, std::string& error);
  // The metadata is stored only once the connect has passed its checks, so a
  // refused connect leaves the live connection's snapshot as it was.
  [[nodiscard]] bool Connect(const VpnConnectConfig& config, const ConnectionMetadata& metadata, std::string& error);
  // Always ends Disconnected; false (with `error`) when the service did not
  // confirm. Nothing to do, and true, when already disconnected.
  [[nodiscard]] bool Disconnect(std::string& error);
  void SetMetadata(const ConnectionMetadata& metadata);
  [[nodiscard]] VpnStatusInfo GetStatusInfo() const;
  [[nodiscard]] std::string GetServiceStatusText() const;

  [[nodiscard]] bool initialized() const { return _initialized.load(); }
  [[nodiscard]] RuntimeState state() const { return _state.load(); }

 private:
  void _setState(RuntimeState state);

  const ServicePipeClient& _pipe;
  UnixClock _now;
  std::atomic<bool> _initialized{false};
  std::atomic<RuntimeState> _state{RuntimeState::Disconnected};
  VpnStatusInfo _info;
  mutable std::mutex _mutex;
  std::string _appDir;
};

}  // namespace zelk::plugin
