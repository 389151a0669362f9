#pragma once

#include "app/core/services/debug_log_service.h"
#include "app/features/vpn/services/connect_attempt.h"
#include "app/features/vpn/services/tunnel_client.h"
#include "app/features/vpn/services/v2ray_subscription_parser.h"
#include "app/features/vpn/services/vpn_service_port.h"
#include "foundation/async/life_guard.h"
#include "foundation/time/clock.h"

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace zelk::vpn {

struct WindowsVpnServiceSettings {
  // Where "xray.exe" must lie: the running executable's directory.
  std::function<QCoro::Task<std::optional<QString>>()> executableDirectory;
  // From the first wait to the last check of a connect.
  time::Duration connectDeadline{30000};
  time::Duration firstCheckDelay{2000};
  time::Duration checkInterval{500};
  time::Duration reconnectDelay{500};
  V2raySubscriptionParser::Settings subscription;
};

// The tunnel on this platform: a configuration becomes xray's document, the tunnel client
// runs xray and sing-box, and its statistics readings tell when the tunnel is up. Every step
// and every line of the programs goes to the debug log.
//
// Announced states of one connection: connect announces connected (or error on a time-out or
// a late failure; nothing on an early one or when cancelled); disconnect announces
// disconnecting, disconnected, disconnected; reconnect announces reconnecting, disconnected,
// then what its connect announces. While connected, a reading that is not connected
// announces disconnected and the next connected one connected again.
class WindowsVpnService final : public VpnServicePort {
 public:
  explicit WindowsVpnService(TunnelClientFactory clientFactory = V2rayTunnelClient::factory(),
                             WindowsVpnServiceSettings settings = {}, time::Clock& clock = time::Clock::global(),
                             app::DebugLogService& debugLog = app::DebugLogService::instance());
  ~WindowsVpnService() override;
  WindowsVpnService(const WindowsVpnService&) = delete;
  WindowsVpnService& operator=(const WindowsVpnService&) = delete;

  QCoro::Task<> connect(VpnConfig config) override;
  QCoro::Task<> disconnect() override;
  QCoro::Task<> reconnect() override;
  QCoro::Task<bool> requestVpnPermission() override;
  QCoro::Task<VpnConnectionState> queryNativeStatus() override;

  QueuedBroadcast<VpnConnectionState>& connectionState() override { return _stateController; }
  QueuedBroadcast<VpnConnectionEvent>& connectionEvents() override { return _eventController; }
  [[nodiscard]] std::optional<QString> lastError() const override { return _lastError; }
  void dispose() override;

  // Statistics samples, once a second while the tunnel runs.
  [[nodiscard]] QueuedBroadcast<VpnStats>& statsStream() { return _statsController; }
  [[nodiscard]] VpnConnectionState currentState() const { return _currentState; }

 private:
  enum class WaitOutcome { connected, failed, ended, cancelled };

  void _onV2rayLog(const QString& text);
  void _onV2rayStatus(const v2ray::V2rayStatus& reading);
  void _updateState(VpnConnectionState state);
  void _emitEvent(const QString& type, const QString& message);
  void _log(const QString& text) { _debugLog.log(text); }
  std::shared_ptr<ConnectAttempt> _beginAttempt();
  void _cancelAttempt();

  QCoro::Task<WaitOutcome> _waitUntilConnected(std::shared_ptr<ConnectAttempt> attempt);
  QCoro::Task<QString> _buildConfigJson(VpnConfig config, std::shared_ptr<ConnectAttempt> attempt);
  QCoro::Task<QString> _buildFromRawConfig(QString raw, std::shared_ptr<ConnectAttempt> attempt);
  // Stops the client with its readings kept from the state stream; a failure is ignored.
  QCoro::Task<> _stopQuietly();

  WindowsVpnServiceSettings _settings;
  time::Clock& _clock;
  app::DebugLogService& _debugLog;
  std::unique_ptr<TunnelClient> _client;
  VpnConnectionState _currentState = VpnConnectionState::disconnected;
  std::optional<QString> _lastError;
  std::optional<VpnConfig> _lastConfig;
  bool _isConnecting = false;
  // Stops whose readings must not be announced.
  int _quietStops = 0;
  bool _disposed = false;
  std::shared_ptr<ConnectAttempt> _attempt;
  QueuedBroadcast<VpnConnectionState> _stateController;
  QueuedBroadcast<VpnStats> _statsController;
  QueuedBroadcast<VpnConnectionEvent> _eventController;
  // Gone with the service: a coroutine that finds it expired after a wait touches nothing.
  async::Lifetime _life;
};

}  // namespace zelk::vpn
