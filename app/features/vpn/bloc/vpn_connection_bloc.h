#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

#include "app/core/api/api_client.h"
#include "app/core/config/app_config.h"
#include "app/core/services/session_registry_service.h"
#include "app/features/vpn/bloc/connect_failure_mapper.h"
#include "app/features/vpn/bloc/connection_event_handler.h"
#include "app/features/vpn/bloc/connection_record_store.h"
#include "app/features/vpn/bloc/current_connection.h"
#include "app/features/vpn/bloc/diagnostics_handler.h"
#include "app/features/vpn/bloc/state_restoration_handler.h"
#include "app/features/vpn/bloc/timer_cleanup_handler.h"
#include "app/features/vpn/bloc/tor_handler.h"
#include "app/features/vpn/bloc/vpn_session_manager.h"
#include "app/features/vpn/handlers/anti_blocking_handler.h"
#include "app/features/vpn/handlers/server_sync_handler.h"
#include "app/features/vpn/handlers/session_creation_handler.h"
#include "app/features/vpn/handlers/vpn_config_builder.h"
#include "app/features/vpn/models/vpn_event.h"
#include "app/features/vpn/models/vpn_state.h"
#include "app/features/vpn/services/vpn_exception.h"
#include "app/features/vpn/services/vpn_service_port.h"
#include "app/features/vpn/settings/kill_switch_port.h"
#include "app/features/vpn/settings/kill_switch_settings_service.h"
#include "app/features/vpn/usecases/disconnect_vpn_use_case.h"
#include "app/features/vpn/usecases/switch_server_use_case.h"
#include "foundation/async/cancel_token.h"
#include "foundation/async/subscription.h"
#include "foundation/bloc/bloc.h"
#include "foundation/storage/preferences_store.h"
#include "foundation/time/clock.h"

namespace zelk::vpn {

// What the container does not hand over as such; empty members get the defaults, but the
// preferences store must be given.
struct VpnConnectionBlocOptions {
  std::shared_ptr<storage::PreferencesStore> preferences;
  std::shared_ptr<const DisconnectionStrategy> disconnectionStrategy;
  StateRestorationHandler::ServerLookup serverLookup;
  time::Clock* clock = nullptr;
  // Block mode; the plugin's when empty.
  std::shared_ptr<KillSwitchPort> killSwitch;
  // How long a session termination may take.
  time::Duration terminateLimit = VpnSessionManager::kTerminateLimit;
};

// The engine's one state holder: connect, disconnect, switch and reconnect, the service's
// reports, the recorded connection and the Tor tracking.
class VpnConnectionBloc final : public bloc::Bloc<VpnEvent, VpnState> {
 public:
  static inline const QString kRestoreKey = ConnectionRecordStore::kKey;
  static constexpr time::Duration kTerminateRetryDelay{2000};

  using Options = VpnConnectionBlocOptions;

  // Looks up MultihopRepository in the container; throws when it is missing.
  VpnConnectionBloc(std::shared_ptr<api::ApiClient> apiClient, app::AppConfig appConfig,
                    std::shared_ptr<KillSwitchSettingsService> killSwitchSettings,
                    std::shared_ptr<app::SessionRegistryService> sessionRegistry,
                    std::shared_ptr<tor::TorExitIpService> torExitIpService, std::shared_ptr<VpnServicePort> vpnService,
                    Options options);
  ~VpnConnectionBloc() override;

  // Stops the service's programs and closes the holder; the session and the kill switch
  // stay as they are.
  void close() override;

  // For quitting while connected: stops the tunnel programs, puts the kill switch back to
  // the stored setting, then closes the holder.
  QCoro::Task<> shutdown();

  [[nodiscard]] std::optional<QString> currentSessionId() const { return _connection.sessionId; }
  [[nodiscard]] std::optional<servers::Server> currentServer() const { return _connection.server; }
  [[nodiscard]] bool userInitiatedDisconnect() const { return _userInitiatedDisconnect; }
  // How many connects, disconnects and switches have begun.
  [[nodiscard]] std::int64_t connectionGeneration() const { return static_cast<std::int64_t>(operationGeneration()); }

 private:
  QCoro::Task<> _onConnectVpn(ConnectVpn event);
  QCoro::Task<> _onDisconnectVpn(DisconnectVpn event);
  QCoro::Task<> _onSwitchServer(SwitchServer event);
  QCoro::Task<> _onReconnectVpn(ReconnectVpn event);
  QCoro::Task<> _onRequestVpnPermission(RequestVpnPermission event);
  QCoro::Task<> _onConnectionStateChanged(VpnConnectionStateChanged event);
  QCoro::Task<> _onCheckTorExitIp(CheckTorExitIp event);
  QCoro::Task<> _onTriggerVpnErrorWithDebugInfo(TriggerVpnErrorWithDebugInfo event);

  void _onTorExitIpUpdated(const TorExitIpUpdated& event);
  void _onTorExitIpCheckStarted();
  void _onTorExitIpCheckFailed(const TorExitIpCheckFailed& event);

  // Begins a connect, disconnect or switch: the generation moves on and the run
  // of the one before is cancelled, with every step it was handed down to. The run's id is
  // the new generation.
  async::CancelToken _begin();
  // Ends a connect that failed; nothing when a newer operation took over.
  QCoro::Task<> _failConnect(async::CancelToken run, bool tunnelStarted, std::exception_ptr error);
  // Logs the failure and publishes its state, with the diagnostic record when it asks for one.
  QCoro::Task<> _publishFailure(async::CancelToken run, ConnectFailureOutcome outcome, std::exception_ptr error);
  QCoro::Task<> _reEnableKillSwitchIfNeeded();
  // Stops the tunnel for `run`: its reports are stamped by it, so none of them is news.
  QCoro::Task<> _stopTunnel(async::CancelToken run);
  void _scheduleTerminateRetry(std::optional<QString> sessionId);

  void _setupSubscriptions();
  QCoro::Task<> _checkInitialState();
  void _handleConnectedStateTransition(VpnConnected state);
  QCoro::Task<> _applySideEffects(ConnectionEventSideEffects effects);
  QCoro::Task<> _cleanupConnection();
  void _persistConnectionInfo();
  QCoro::Task<> _restoreConnectionState(Json info);
  void _applyRestorationResult(const RestorationResult& result);

  [[nodiscard]] ConnectionSnapshot _snapshot() const;
  void _winLog(const QString& text);

  time::Clock& _clock;
  std::shared_ptr<api::ApiClient> _apiClient;
  app::AppConfig _appConfig;
  std::shared_ptr<KillSwitchSettingsService> _killSwitchSettings;
  std::shared_ptr<app::SessionRegistryService> _sessionRegistry;
  std::shared_ptr<tor::TorExitIpService> _torExitIpService;
  std::shared_ptr<VpnServicePort> _vpnService;
  std::shared_ptr<KillSwitchPort> _killSwitch;
  ConnectionRecordStore _records;

  std::shared_ptr<VpnSessionManager> _sessionManager;
  std::shared_ptr<DisconnectVpnUseCase> _disconnectUseCase;
  std::shared_ptr<SwitchServerUseCase> _switchServerUseCase;
  std::unique_ptr<DiagnosticsHandler> _diagnosticsHandler;
  std::unique_ptr<TorHandler> _torHandler;
  std::unique_ptr<StateVerificationHandler> _stateVerificationHandler;
  std::unique_ptr<StateRestorationHandler> _stateRestorationHandler;
  std::shared_ptr<AntiBlockingHandler> _antiBlockingHandler;
  std::shared_ptr<SessionCreationHandler> _sessionCreationHandler;
  std::unique_ptr<VpnConfigBuilder> _vpnConfigBuilder;
  ServerSyncHandler _serverSyncHandler;
  ConnectionEventHandler _connectionEventHandler;
  std::unique_ptr<TimerCleanupHandler> _timerCleanupHandler;

  CurrentConnection _connection;
  bool _userInitiatedDisconnect = false;
  // The latest connect's, disconnect's or switch's run, handed down to the service and its
  // tunnel client; a reconnect runs under it. Cancelled by a newer one and at the end.
  async::CancelToken _run;

  std::optional<async::Subscription> _stateSubscription;
  std::optional<async::Subscription> _eventSubscription;
};

}  // namespace zelk::vpn
