#pragma once

#include "app/core/services/debug_log_service.h"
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
// then what its connect announces. Each carries the token id of the call, the disconnected
// that a stop's zero reading brings included. While connected, a reading that is not
// connected announces disconnected and the next connected one connected again, stamped by
// nobody.
class WindowsVpnService final : public VpnServicePort {
 public:
  explicit WindowsVpnService(TunnelClientFactory clientFactory = V2rayTunnelClient::factory(),
                             WindowsVpnServiceSettings settings = {}, time::Clock& clock = time::Clock::global(),
                             app::DebugLogService& debugLog = app::DebugLogService::instance());
  ~WindowsVpnService() override;
  WindowsVpnService(const WindowsVpnService&) = delete;
  WindowsVpnService& operator=(const WindowsVpnService&) = delete;

  QCoro::Task<> connect(VpnConfig config, Token token = Token()) override;
  QCoro::Task<> disconnect(Token token = Token()) override;
  QCoro::Task<> reconnect(Token token = Token()) override;
  QCoro::Task<bool> requestVpnPermission() override;
  QCoro::Task<VpnConnectionState> queryNativeStatus() override;

  QueuedBroadcast<VpnStateReport>& connectionState() override { return _stateController; }
  QueuedBroadcast<VpnConnectionEvent>& connectionEvents() override { return _eventController; }
  [[nodiscard]] std::optional<QString> lastError() const override { return _lastError; }
  void dispose() override;

  // Statistics samples, once a second while the tunnel runs.
  [[nodiscard]] QueuedBroadcast<VpnStats>& statsStream() { return _statsController; }
  [[nodiscard]] VpnConnectionState currentState() const { return _currentState; }

 private:
  enum class WaitOutcome { connected, failed, ended };

  void _onV2rayLog(const QString& text);
  void _onV2rayStatus(const v2ray::V2rayStatus& reading);
  void _updateState(VpnConnectionState state, std::optional<std::uint64_t> cause = std::nullopt);
  void _emitEvent(const QString& type, const QString& message);
  void _log(const QString& text) { _debugLog.log(text); }
  // Ends the run under way and starts one of `token`'s.
  Token _beginRun(const Token& token);

  QCoro::Task<WaitOutcome> _waitUntilConnected(Token run);
  QCoro::Task<QString> _buildConfigJson(VpnConfig config, Token run);
  QCoro::Task<QString> _buildFromRawConfig(QString raw, Token run);
  // Stops the client for the call of `cause`, whose id its zero reading's report carries.
  QCoro::Task<> _stopClient(std::uint64_t cause);

  WindowsVpnServiceSettings _settings;
  time::Clock& _clock;
  app::DebugLogService& _debugLog;
  std::unique_ptr<TunnelClient> _client;
  VpnConnectionState _currentState = VpnConnectionState::disconnected;
  std::optional<QString> _lastError;
  std::optional<VpnConfig> _lastConfig;
  bool _isConnecting = false;
  bool _disposed = false;
  // The latest connect's or reconnect's run, cancelled once it is over: a disconnect, a newer
  // run or the service's end cancels it, a failed connect cancels its own.
  Token _run;
  // The call whose stop is under way: what the stop's zero reading announces is its echo.
  std::optional<std::uint64_t> _stopping;
  QueuedBroadcast<VpnStateReport> _stateController;
  QueuedBroadcast<VpnStats> _statsController;
  QueuedBroadcast<VpnConnectionEvent> _eventController;
  // Gone with the service: a coroutine that finds it expired after a wait touches nothing.
  // (A run's token is cancelled then too, so a step that checks its token needs no guard.)
  async::Lifetime _life;
};

}  // namespace zelk::vpn
