/*
 * Turns connect and disconnect requests into calls on the pipe client, and records the outcome as
 * a state and a snapshot. The state is kept twice, in an atomic that the guards read without
 * locking and in the snapshot under the mutex; one setter changes both. Connect and disconnect
 * hold the mutex only to copy fields, not during the pipe call, so a status reader does not wait
 * for the service.
 */
#include "plugin/windows/vpn_runtime.h"

#include "plugin/windows/debug_output.h"
#include "plugin/windows/socket_ops.h"

#include <chrono>
#include <cstdlib>

namespace zelk::plugin {

namespace {

constexpr const char* kNotRunningAtInit =
    "VPN service not running. Please ensure VeviDAD Service is installed and started.";
constexpr const char* kNotRunningAtConnect =
    "VPN service not running. Please restart the application or check if VeviDAD Service is installed.";

std::int64_t systemUnixSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

// A number outside the enum, such as the skipped 4, also reads as "disconnected".
std::string VpnStateName(RuntimeState state) {
  switch (state) {
    case RuntimeState::Connecting:
      return "connecting";
    case RuntimeState::Connected:
      return "connected";
    case RuntimeState::Disconnecting:
      return "disconnecting";
    case RuntimeState::Error:
      return "error";
    default:
      return "disconnected";
  }
}

// The pipe is kept by reference and must outlive the runtime; an empty clock falls back to the
// system's.
VpnRuntime::VpnRuntime(const ServicePipeClient& pipe, UnixClock now)
    : _pipe(pipe), _now(now ? std::move(now) : UnixClock(systemUnixSeconds)) {}

VpnRuntime& VpnRuntime::Instance() {
  // Never deleted, so the object is still there when the exit handler runs.
  static VpnRuntime* runtime = [] {
    StartNetworking();
    auto* made = new VpnRuntime(ServicePipeClient::Default());
    std::atexit([] {
      // Has to come before StopNetworking, while the service can still be reached.
      std::string ignored;
      (void)Instance().Disconnect(ignored);
      StopNetworking();
    });
    return made;
  }();
  return *runtime;
}

bool VpnRuntime::Init(const std::string& appDir, std::string& error) {
  // Held across the probe, so callers arriving together do not probe side by side.
  std::lock_guard lock(_mutex);
  if (_initialized.load()) {
    return true;
  }
  _appDir = appDir;
  if (_pipe.IsServiceRunning()) {
    _initialized.store(true);
    return true;
  }
  error = kNotRunningAtInit;
  return false;
}

bool VpnRuntime::Connect(const VpnConnectConfig& config, const ConnectionMetadata& metadata, std::string& error) {
  if (!_initialized.load()) {
    DebugOutput("VpnRuntime: Not initialized, retrying service check...\n");
    if (!_pipe.IsServiceRunning()) {
      error = kNotRunningAtConnect;
      return false;
    }
    _initialized.store(true);
    DebugOutput("VpnRuntime: Service now available, initialized successfully\n");
  }
  // Only Connected is refused; after Error a new attempt goes ahead without a Disconnect.
  if (_state.load() == RuntimeState::Connected) {
    error = "Already connected";
    return false;
  }
  // Must precede the request, which is filled from the snapshot below. A failed connect leaves
  // this metadata in place.
  SetMetadata(metadata);
  _setState(RuntimeState::Connecting);

  std::string address;
  if (!ResolveHost(config.server, address)) {
    // A name that does not resolve is no error: it goes to the service as given.
    address = config.server;
  }

  ServiceConnectRequest request;
  request.server_ip = address;
  request.host = config.host;
  request.port = config.port;
  request.password = config.password;
  request.obfs_password = config.obfs_password;
  request.use_tor = config.use_tor;
  // Zero or less keeps the request's own default.
  if (config.speed_mbps > 0) {
    request.speed_mbps = config.speed_mbps;
  }
  {
    std::lock_guard lock(_mutex);
    request.server_id = _info.server_id;
    request.session_id = _info.session_id;
    request.access_code = _info.access_code;
    request.server_country = _info.server_country;
    request.server_city = _info.server_city;
    request.server_country_code = _info.server_country_code;
    request.latency_ms = _info.latency_ms;
  }

  if (!_pipe.Connect(request, error)) {
    _setState(RuntimeState::Error);
    return false;
  }
  {
    std::lock_guard lock(_mutex);
    // Stored before Connected is set, so a snapshot that says Connected already has its address
    // and time.
    _info.server_ip = address;
    _info.connected_at = _now();
  }
  _setState(RuntimeState::Connected);
  return true;
}

bool VpnRuntime::Disconnect(std::string& error) {
  if (_state.load() == RuntimeState::Disconnected) {
    return true;
  }
  _setState(RuntimeState::Disconnecting);
  // The result is only kept for the caller; the reset below happens either way.
  const bool confirmed = _pipe.Disconnect(error);
  {
    std::lock_guard lock(_mutex);
    _info = VpnStatusInfo{};
  }
  _setState(RuntimeState::Disconnected);
  return confirmed;
}

void VpnRuntime::SetMetadata(const ConnectionMetadata& metadata) {
  std::lock_guard lock(_mutex);
  _info.server_id = metadata.server_id;
  _info.session_id = metadata.session_id;
  _info.access_code = metadata.access_code;
  _info.server_country = metadata.server_country;
  _info.server_city = metadata.server_city;
  _info.server_country_code = metadata.server_country_code;
  _info.latency_ms = metadata.latency_ms;
  _info.use_tor = metadata.use_tor;
}

VpnStatusInfo VpnRuntime::GetStatusInfo() const {
  std::lock_guard lock(_mutex);
  return _info;
}

std::string VpnRuntime::GetServiceStatusText() const {
  std::string scratch;
  return _pipe.GetStatus(scratch);
}

// Takes the mutex itself, so it must not be called with the mutex held.
void VpnRuntime::_setState(RuntimeState state) {
  _state.exchange(state);
  std::lock_guard lock(_mutex);
  _info.state = state;
}

}  // namespace zelk::plugin
