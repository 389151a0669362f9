#include "app/features/vpn/bloc/vpn_connection_bloc.h"

#include <QMetaObject>

#include "app/core/api/api_exception.h"
#include "app/core/services/debug_log_service.h"
#include "app/core/services/logger.h"
#include "app/features/multihop/multihop_repository.h"
#include "app/features/servers/server_service.h"
#include "app/features/vpn/bloc/failure_text.h"
#include "app/features/vpn/models/rate_limit_wait.h"
#include "app/features/vpn/services/vpn_exception.h"
#include "app/features/vpn/settings/anti_blocking_settings_service.h"
#include "app/features/vpn/settings/kill_switch_control_service.h"
#include "foundation/di/service_locator.h"

namespace zelk::vpn {

VpnConnectionBloc::VpnConnectionBloc(std::shared_ptr<api::ApiClient> apiClient, app::AppConfig appConfig,
                                     std::shared_ptr<KillSwitchSettingsService> killSwitchSettings,
                                     std::shared_ptr<app::SessionRegistryService> sessionRegistry,
                                     std::shared_ptr<tor::TorExitIpService> torExitIpService,
                                     std::shared_ptr<VpnServicePort> vpnService, Options options)
    : Bloc(QStringLiteral("VpnConnectionBloc"), VpnInitial{}),
      _clock(options.clock ? *options.clock : time::Clock::global()),
      _apiClient(std::move(apiClient)),
      _appConfig(std::move(appConfig)),
      _killSwitchSettings(std::move(killSwitchSettings)),
      _sessionRegistry(std::move(sessionRegistry)),
      _torExitIpService(std::move(torExitIpService)),
      _vpnService(std::move(vpnService)),
      _records(options.preferences) {
  if (!_apiClient || !_killSwitchSettings || !_sessionRegistry || !_torExitIpService || !_vpnService ||
      !options.preferences) {
    throw std::invalid_argument("VpnConnectionBloc needs its backend client, settings, registry, service and store");
  }
  auto multihop = di::ServiceLocator::instance().get<multihop::MultihopRepository>();

  _sessionManager = std::make_shared<VpnSessionManager>(_apiClient, _clock, options.terminateLimit);
  auto strategy = options.disconnectionStrategy ? options.disconnectionStrategy
                                                : std::make_shared<const WindowsDisconnectionStrategy>(_clock);
  _disconnectUseCase = std::make_shared<DisconnectVpnUseCase>(strategy, _sessionManager, _killSwitchSettings);
  _switchServerUseCase = std::make_shared<SwitchServerUseCase>(_disconnectUseCase, _clock);
  _diagnosticsHandler = std::make_unique<DiagnosticsHandler>([this] { return _snapshot(); });
  _torHandler = std::make_unique<TorHandler>(
      _torExitIpService, [this] { return state(); }, [this](VpnEvent event) { add(std::move(event)); }, _clock);
  _stateVerificationHandler = std::make_unique<StateVerificationHandler>();
  auto service = _vpnService;
  _stateRestorationHandler = std::make_unique<StateRestorationHandler>(
      [service] { return service->queryNativeStatus(); },
      options.serverLookup ? options.serverLookup : StateRestorationHandler::containerServers(), _clock);
  _antiBlockingHandler = std::make_shared<AntiBlockingHandler>();
  _sessionCreationHandler = std::make_shared<SessionCreationHandler>(_apiClient, multihop, _antiBlockingHandler);
  _vpnConfigBuilder = std::make_unique<VpnConfigBuilder>(_appConfig);
  _timerCleanupHandler = std::make_unique<TimerCleanupHandler>(*_stateVerificationHandler, *_torHandler);

  using bloc::Transformer;
  on<ConnectVpn>([this](ConnectVpn e) { return _onConnectVpn(std::move(e)); }, Transformer::droppable);
  on<DisconnectVpn>([this](DisconnectVpn e) { return _onDisconnectVpn(e); }, Transformer::droppable);
  on<SwitchServer>([this](SwitchServer e) { return _onSwitchServer(std::move(e)); }, Transformer::droppable);
  on<ReconnectVpn>([this](ReconnectVpn e) { return _onReconnectVpn(e); }, Transformer::droppable);
  // Nothing is defined for it.
  on<HandleVpnError>([](HandleVpnError) -> QCoro::Task<> { co_return; });
  on<RequestVpnPermission>([this](RequestVpnPermission e) { return _onRequestVpnPermission(e); });
  on<VpnConnectionStateChanged>([this](VpnConnectionStateChanged e) { return _onConnectionStateChanged(e); });
  on<CheckTorExitIp>([this](CheckTorExitIp e) { return _onCheckTorExitIp(e); });
  on<TorExitIpUpdated>([this](TorExitIpUpdated e) -> QCoro::Task<> {
    _onTorExitIpUpdated(e);
    co_return;
  });
  on<TorExitIpCheckStarted>([this](TorExitIpCheckStarted) -> QCoro::Task<> {
    _onTorExitIpCheckStarted();
    co_return;
  });
  on<TorExitIpCheckFailed>([this](TorExitIpCheckFailed e) -> QCoro::Task<> {
    _onTorExitIpCheckFailed(e);
    co_return;
  });
  on<TriggerVpnErrorWithDebugInfo>(
      [this](TriggerVpnErrorWithDebugInfo e) { return _onTriggerVpnErrorWithDebugInfo(std::move(e)); });
  // The application came back: nothing to compare or change.
  on<RefreshVpnStateFromBackground>([](RefreshVpnStateFromBackground) -> QCoro::Task<> { co_return; });

  _setupSubscriptions();
  auto check = _checkInitialState();
}

VpnConnectionBloc::~VpnConnectionBloc() {
  if (!isClosed()) {
    VpnConnectionBloc::close();
  }
}

void VpnConnectionBloc::_winLog(const QString& text) { app::DebugLogService::instance().log(text); }

ConnectionSnapshot VpnConnectionBloc::_snapshot() const {
  return ConnectionSnapshot{_currentServer, _currentSessionId, state(), _useTor, _lastAssignedIp, _workerEndpoint};
}

// ---------------------------------------------------------------------------------------
// Connect

QCoro::Task<> VpnConnectionBloc::_onConnectVpn(ConnectVpn event) {
  const auto guard = this->guard();
  const auto generation = ++_connectionGeneration;
  emit(VpnConnecting{event.server, QStringLiteral("Initializing...")});
  _winLog(QStringLiteral("Session creation started..."));

  bool tunnelStarted = false;
  std::exception_ptr failure;
  try {
    co_await StateRestorationHandler::clearBlockMode();
    if (!guard || !_isCurrent(generation)) {
      co_return;
    }
    co_await _sessionRegistry->cleanupAndWaitForOne();
    if (!guard || !_isCurrent(generation)) {
      co_return;
    }
    _winLog(QStringLiteral("Requesting VPN session from server..."));
    auto creation = _sessionCreationHandler;
    const auto peerKey = _serverSyncHandler.getPublicKey();
    auto result = co_await creation->createSession(event.accessCode, peerKey, event.server, event.useTor);
    if (!guard) {
      co_return;
    }
    auto* created = std::get_if<SessionCreationSuccess>(&result);
    if (!_isCurrent(generation)) {
      // A disconnect took over while the session was made: end it, tell nobody.
      if (created) {
        co_await _terminateSupersededSession(event.accessCode, created->session.sessionId);
      }
      co_return;
    }
    if (const auto* multihopError = std::get_if<SessionCreationMultihopError>(&result)) {
      const auto message = multihopError->message;
      _winLog(QStringLiteral("ERROR: %1").arg(message));
      co_await _reEnableKillSwitchIfNeeded();
      if (guard && _isCurrent(generation)) {
        emit(VpnError{message, std::nullopt, false, std::nullopt});
      }
      co_return;
    }
    if (const auto* apiError = std::get_if<SessionCreationApiError>(&result)) {
      const auto error = apiError->exception ? apiError->exception : std::make_exception_ptr(apiError->error);
      const auto refusal = refusalOf(error);
      _winLog(QStringLiteral("API ERROR: %1 (%2)")
                  .arg(refusal ? refusal->message : textOf(error),
                       refusal && refusal->code ? *refusal->code : QStringLiteral("null")));
      co_await _reEnableKillSwitchIfNeeded();
      if (!guard || !_isCurrent(generation)) {
        co_return;
      }
      co_await _handleApiException(error);
      co_return;
    }
    if (const auto* creationError = std::get_if<SessionCreationError>(&result)) {
      const auto failureRecord = *creationError;
      _winLog(QStringLiteral("SESSION ERROR: %1 | %2").arg(failureRecord.message, textOf(failureRecord.error)));
      co_await _reEnableKillSwitchIfNeeded();
      if (!guard || !_isCurrent(generation)) {
        co_return;
      }
      auto info = co_await _diagnosticsHandler->createDebugErrorInfo(QStringLiteral("session_creation_error"),
                                                                     failureRecord.error, failureRecord.stackTrace);
      if (guard && _isCurrent(generation)) {
        emit(VpnError{failureRecord.message, QStringLiteral("session_creation_error"), true, info});
      }
      co_return;
    }

    const auto session = created->session;
    const auto data = created->data;
    _winLog(QStringLiteral("Session created: id=%1").arg(session.sessionId));
    _currentSessionId = session.sessionId;
    _currentAccessCode = event.accessCode;
    _currentServer = event.server;
    _useTor = event.useTor;
    _workerEndpoint = session.endpoint;
    syncSelectedServer(event.server);

    co_await _sessionRegistry->addSession(session.sessionId);
    if (!guard || !_isCurrent(generation)) {
      // The disconnect that took over holds the session id and ends the session.
      co_return;
    }
    emit(VpnConnecting{event.server, QStringLiteral("Establishing secure tunnel...")});
    _winLog(QStringLiteral("Building VPN config..."));
    const auto built =
        _vpnConfigBuilder->buildForRealService(event.accessCode, data, event.server, session, event.useTor);
    _lastAssignedIp = built.assignedIp;
    _relayIp = built.relayIp;
    _relayPort = built.relayPort;

    _winLog(QStringLiteral("Starting xray process..."));
    tunnelStarted = true;
    auto service = _vpnService;
    co_await service->connect(built.config);
    co_return;
  } catch (...) {
    failure = std::current_exception();
  }
  if (guard) {
    co_await _failConnect(generation, tunnelStarted, failure);
  }
}

QCoro::Task<> VpnConnectionBloc::_failConnect(std::int64_t generation, bool tunnelStarted, std::exception_ptr error) {
  const auto guard = this->guard();
  // A newer disconnect owns the tunnel and the session now.
  if (!_isCurrent(generation)) {
    co_return;
  }
  std::optional<VpnException> vpnError;
  try {
    std::rethrow_exception(error);
  } catch (const VpnException& e) {
    vpnError = e;
  } catch (...) {
  }
  if (vpnError) {
    _winLog(QStringLiteral("VPN EXCEPTION: %1 [%2]").arg(vpnError->message, vpnError->code));
  } else {
    _winLog(QStringLiteral("UNEXPECTED ERROR: %1").arg(textOf(error)));
  }
  // Without a session id a late connected report cannot become VpnConnected.
  const auto sessionId = std::exchange(_currentSessionId, std::nullopt);
  const auto accessCode = _currentAccessCode.value_or(QString());
  if (tunnelStarted) {
    co_await _stopTunnelQuietly();
    if (!guard) {
      co_return;
    }
  }
  co_await _terminateOrphanedSession(sessionId, accessCode);
  if (!guard) {
    co_return;
  }
  if (!_isCurrent(generation)) {
    co_return;
  }
  co_await _reEnableKillSwitchIfNeeded();
  if (!guard || !_isCurrent(generation)) {
    co_return;
  }
  if (vpnError) {
    co_await _handleVpnException(*vpnError);
    co_return;
  }
  app::Logger::error(QStringLiteral("Unexpected error during VPN connection"), textOf(error));
  auto info = co_await _diagnosticsHandler->createDebugErrorInfo(QStringLiteral("unknown_error"), error);
  if (guard && _isCurrent(generation)) {
    emit(VpnError{QStringLiteral("Failed to establish VPN connection"), QStringLiteral("unknown_error"), true, info});
  }
}

QCoro::Task<> VpnConnectionBloc::_handleVpnException(VpnException error) {
  const auto guard = this->guard();
  const auto generation = _connectionGeneration;
  app::Logger::error(QStringLiteral("VPN error during connection"), error.toString());
  const QString translocated = QStringLiteral("MACOS_TRANSLOCATED:");
  const QString wrongLocation = QStringLiteral("MACOS_WRONG_LOCATION:");
  auto message = error.message;
  if (message.startsWith(translocated)) {
    emit(VpnMacOSLocationError{true, QString(), message.remove(message.indexOf(translocated), translocated.size())});
    co_return;
  }
  if (message.startsWith(wrongLocation)) {
    emit(VpnMacOSLocationError{false, QString(), message.mid(wrongLocation.size())});
    co_return;
  }
  if (message.contains(QStringLiteral("permission"))) {
    emit(VpnPermissionRequired{QStringLiteral("VPN permission is required to connect")});
    co_return;
  }
  auto info = co_await _diagnosticsHandler->createDebugErrorInfo(QStringLiteral("vpn_exception"),
                                                                 std::make_exception_ptr(error));
  if (guard && _isCurrent(generation)) {
    emit(VpnError{error.message, std::nullopt, true, info});
  }
}

QCoro::Task<> VpnConnectionBloc::_handleApiException(std::exception_ptr exception) {
  const auto guard = this->guard();
  const auto generation = _connectionGeneration;
  const auto error = refusalOf(exception).value_or(ApiRefusal{textOf(exception), {}, {}, {}, textOf(exception)});
  app::Logger::error(QStringLiteral("API error during VPN connection"), error.text);
  auto info = co_await _diagnosticsHandler->createDebugErrorInfo(error.code, exception);
  if (!guard || !_isCurrent(generation)) {
    co_return;
  }
  if (error.code == QStringLiteral("SERVER_AT_CAPACITY")) {
    try {
      di::ServiceLocator::instance().get<servers::ServerService>()->clearCache();
    } catch (...) {
    }
    emit(VpnError{QStringLiteral("This server is full. Please choose a different server."),
                  QStringLiteral("server_at_capacity"), false, info});
    co_return;
  }
  if (error.code == QStringLiteral("RATE_LIMITED") || error.statusCode == 429) {
    const auto wait = RateLimitWait::fromErrors(error.errors, _clock.now());
    emit(
        VpnError{QStringLiteral("Too many connection attempts. Please wait %1s before trying again.").arg(wait.count()),
                 QStringLiteral("rate_limited"), true, info});
    co_return;
  }
  emit(VpnError{error.message, error.code, true, info});
}

QCoro::Task<> VpnConnectionBloc::_terminateSupersededSession(QString accessCode, QString sessionId) {
  auto manager = _sessionManager;
  auto registry = _sessionRegistry;
  co_await registry->addSession(sessionId);
  const auto result = co_await manager->terminateSession(accessCode, DisconnectionReason::error, sessionId, 2);
  if (result.status == SessionTerminationStatus::success ||
      result.status == SessionTerminationStatus::alreadyTerminated) {
    co_await registry->removeSession(sessionId);
  } else {
    app::Logger::error(QStringLiteral("Failed to terminate orphaned session"), result.error.value_or(QString()));
  }
}

QCoro::Task<> VpnConnectionBloc::_terminateOrphanedSession(std::optional<QString> sessionId, QString accessCode) {
  if (!sessionId) {
    co_return;
  }
  auto manager = _sessionManager;
  auto registry = _sessionRegistry;
  const auto result = co_await manager->terminateSession(accessCode, DisconnectionReason::error, *sessionId, 2);
  if (result.status == SessionTerminationStatus::success ||
      result.status == SessionTerminationStatus::alreadyTerminated) {
    co_await registry->removeSession(*sessionId);
  } else {
    app::Logger::error(QStringLiteral("Failed to terminate orphaned session"), result.error.value_or(QString()));
  }
}

QCoro::Task<> VpnConnectionBloc::_reEnableKillSwitchIfNeeded() {
  auto settings = _killSwitchSettings;
  try {
    if (co_await settings->getKillSwitchEnabled()) {
      co_await KillSwitchControlService::enableKillSwitch();
    }
  } catch (...) {
  }
}

QCoro::Task<> VpnConnectionBloc::_stopTunnelQuietly() {
  const auto guard = this->guard();
  auto service = _vpnService;
  ++_quietStops;
  try {
    co_await service->disconnect();
  } catch (const std::exception& error) {
    app::Logger::error(QStringLiteral("Failed to stop the tunnel"), QString::fromUtf8(error.what()));
  }
  if (!guard) {
    co_return;
  }
  // The stop's reports are queued; lift the filter only once they have been handled.
  QMetaObject::invokeMethod(
      this, [this] { --_quietStops; }, Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------------------
// Disconnect, switch, reconnect

QCoro::Task<> VpnConnectionBloc::_onDisconnectVpn(DisconnectVpn) {
  if (!std::holds_alternative<VpnConnected>(state()) && !std::holds_alternative<VpnConnecting>(state())) {
    co_return;
  }
  const auto guard = this->guard();
  const auto generation = ++_connectionGeneration;
  const auto sessionId = _currentSessionId;
  const auto accessCode = _currentAccessCode;
  _userInitiatedDisconnect = true;
  emit(VpnDisconnecting{});

  auto useCase = _disconnectUseCase;
  auto registry = _sessionRegistry;
  bool failed = false;
  QString failure;
  try {
    // Named: GCC mishandles a converted temporary handed to a coroutine.
    const std::function<bool()> stillCurrent = [this, guard, generation] { return guard && _isCurrent(generation); };
    const auto result =
        co_await useCase->execute(accessCode, DisconnectionReason::userRequested, sessionId, _vpnService, stillCurrent);
    if (!guard) {
      co_return;
    }
    if (!_isCurrent(generation)) {
      _userInitiatedDisconnect = false;
      co_return;
    }
    if (!result.success) {
      app::Logger::error(QStringLiteral("Disconnection failed: %1").arg(result.error.value_or(QString())));
      emit(VpnDisconnected{});
      _userInitiatedDisconnect = false;
      co_return;
    }
    if (!result.termination) {
      if (sessionId) {
        co_await registry->removeSession(*sessionId);
      }
    } else {
      switch (result.termination->status) {
        case SessionTerminationStatus::success:
        case SessionTerminationStatus::alreadyTerminated:
          co_await registry->removeSession(sessionId.value_or(QString()));
          break;
        case SessionTerminationStatus::willRetry:
          _scheduleTerminateRetry(sessionId);
          break;
        case SessionTerminationStatus::failed:
          app::Logger::error(QStringLiteral("Session termination failed, keeping in registry for cleanup"));
          break;
      }
    }
    if (!guard) {
      co_return;
    }
    if (!_isCurrent(generation)) {
      _userInitiatedDisconnect = false;
      co_return;
    }
    co_await _cleanupConnection();
    if (!guard) {
      co_return;
    }
    emit(VpnDisconnected{});
    _userInitiatedDisconnect = false;
    co_return;
  } catch (const std::exception& error) {
    failed = true;
    failure = QString::fromUtf8(error.what());
  } catch (...) {
    failed = true;
    failure = QStringLiteral("Unknown error");
  }
  if (failed && guard) {
    app::Logger::error(QStringLiteral("Error during VPN disconnection"), failure);
    if (_isCurrent(generation)) {
      emit(VpnDisconnected{});
    }
    _userInitiatedDisconnect = false;
  }
}

void VpnConnectionBloc::_scheduleTerminateRetry(std::optional<QString> sessionId) {
  if (!sessionId) {
    return;
  }
  auto retry = VpnSessionManager::retryLater(_apiClient, _clock, kTerminateRetryDelay, *sessionId);
}

QCoro::Task<> VpnConnectionBloc::_onSwitchServer(SwitchServer event) {
  const auto* connected = std::get_if<VpnConnected>(&state());
  if (!connected) {
    add(ConnectVpn{event.server, event.accessCode, event.useTor});
    co_return;
  }
  const auto guard = this->guard();
  const auto generation = ++_connectionGeneration;
  const auto current = connected->server;
  auto useCase = _switchServerUseCase;
  // Named: GCC mishandles a converted temporary handed to a coroutine.
  const std::function<bool()> stillCurrent = [this, guard, generation] { return guard && _isCurrent(generation); };
  const std::function<void(VpnSwitchingServer)> onState = [this, stillCurrent](VpnSwitchingServer s) {
    if (stillCurrent()) {
      emit(std::move(s));
    }
  };
  std::optional<QString> failure;
  try {
    const auto result = co_await useCase->execute(event.accessCode, current, event.server, onState, _currentSessionId,
                                                  event.useTor, _vpnService, stillCurrent);
    if (!stillCurrent()) {
      co_return;
    }
    if (!result.success) {
      const auto error = result.error.value_or(QString());
      app::Logger::error(QStringLiteral("Server switch failed: %1").arg(error));
      auto info = co_await _diagnosticsHandler->createDebugErrorInfo(
          QStringLiteral("switch_server_failed"), std::make_exception_ptr(std::runtime_error(error.toStdString())),
          result.stackTrace.value_or(QString()));
      if (stillCurrent()) {
        emit(VpnError{QStringLiteral("Failed to switch servers: %1").arg(error), QStringLiteral("switch_server_failed"),
                      true, info});
      }
      co_return;
    }
    co_await _cleanupConnection();
    if (!stillCurrent()) {
      co_return;
    }
    add(ConnectVpn{event.server, event.accessCode, event.useTor});
    co_return;
  } catch (const std::exception& error) {
    failure = QString::fromUtf8(error.what());
  } catch (...) {
    failure = QStringLiteral("Unknown error");
  }
  if (failure && stillCurrent()) {
    app::Logger::error(QStringLiteral("Unexpected error during server switch"), *failure);
    auto info = co_await _diagnosticsHandler->createDebugErrorInfo(
        QStringLiteral("switch_server_failed"), std::make_exception_ptr(std::runtime_error(failure->toStdString())));
    if (stillCurrent()) {
      emit(VpnError{QStringLiteral("Failed to switch servers: %1").arg(*failure),
                    QStringLiteral("switch_server_failed"), true, info});
    }
  }
}

QCoro::Task<> VpnConnectionBloc::_onReconnectVpn(ReconnectVpn) {
  if (!_currentServer) {
    emit(VpnError{QStringLiteral("No previous connection to reconnect"), std::nullopt, false, std::nullopt});
    co_return;
  }
  const auto guard = this->guard();
  emit(VpnReconnecting{*_currentServer, 1});
  auto service = _vpnService;
  std::exception_ptr failure;
  try {
    co_await service->reconnect();
    co_return;
  } catch (...) {
    failure = std::current_exception();
  }
  if (!guard) {
    co_return;
  }
  app::Logger::error(QStringLiteral("Error during VPN reconnection"), textOf(failure));
  auto info = co_await _diagnosticsHandler->createDebugErrorInfo(QStringLiteral("reconnect_failed"), failure);
  if (guard) {
    emit(VpnError{QStringLiteral("Failed to reconnect"), QStringLiteral("reconnect_failed"), true, info});
  }
}

QCoro::Task<> VpnConnectionBloc::_onRequestVpnPermission(RequestVpnPermission) {
  const auto guard = this->guard();
  auto service = _vpnService;
  std::optional<bool> granted;
  try {
    granted = co_await service->requestVpnPermission();
  } catch (const std::exception& error) {
    if (guard) {
      app::Logger::error(QStringLiteral("Error requesting VPN permission"), QString::fromUtf8(error.what()));
    }
  }
  if (!guard) {
    co_return;
  }
  if (!granted) {
    emit(VpnPermissionRequired{QStringLiteral("VPN permission is required to connect")});
  } else if (!*granted) {
    emit(VpnPermissionRequired{QStringLiteral("VPN permission was denied")});
  }
}

// ---------------------------------------------------------------------------------------
// Service reports, persistence and restoration

void VpnConnectionBloc::_setupSubscriptions() {
  _stateSubscription = _vpnService->connectionState().listen([this](const VpnConnectionState& reported) {
    const bool unasked =
        reported == VpnConnectionState::disconnected && !_userInitiatedDisconnect && _quietStops == 0 &&
        (std::holds_alternative<VpnConnected>(state()) || std::holds_alternative<VpnReconnecting>(state()));
    add(VpnConnectionStateChanged{reported});
    // The tunnel fell over by itself: its programs and the poll must not linger.
    if (unasked && !isClosed()) {
      auto stop = _stopTunnelQuietly();
    }
  });
  _eventSubscription = _vpnService->connectionEvents().listen([](const VpnConnectionEvent&) {});
}

QCoro::Task<> VpnConnectionBloc::_checkInitialState() {
  const auto guard = this->guard();
  auto service = _vpnService;
  bool failed = false;
  try {
    const auto native = co_await service->queryNativeStatus();
    if (!guard) {
      co_return;
    }
    if (native == VpnConnectionState::connected) {
      auto restoration = _stateRestorationHandler.get();
      const auto recorded = _records.read();
      const auto queried = co_await restoration->queryActiveConnection();
      if (!guard) {
        co_return;
      }
      Json info = recorded ? *recorded : (queried.info ? *queried.info : Json::object());
      co_await _restoreConnectionState(info);
      co_return;
    }
    add(VpnConnectionStateChanged{VpnConnectionState::disconnected});
    co_return;
  } catch (const std::exception& error) {
    failed = true;
    if (guard) {
      app::Logger::error(QStringLiteral("Error checking initial VPN state"), QString::fromUtf8(error.what()));
    }
  }
  if (failed && guard) {
    add(VpnConnectionStateChanged{VpnConnectionState::disconnected});
  }
}

QCoro::Task<> VpnConnectionBloc::_onConnectionStateChanged(VpnConnectionStateChanged event) {
  const auto reported = event.state;
  const bool down = reported == VpnConnectionState::disconnecting || reported == VpnConnectionState::disconnected;
  if (down && (_userInitiatedDisconnect || _quietStops > 0)) {
    co_return;
  }
  const auto guard = this->guard();
  const ConnectionEventContext context{state(),      _userInitiatedDisconnect, _currentServer, _currentSessionId,
                                       _connectedAt, _lastAssignedIp,          _relayIp,       _relayPort,
                                       _useTor,      _vpnService->lastError()};
  auto result = _connectionEventHandler.handleStateChange(context, reported, _clock.now());
  if (std::holds_alternative<ConnectionEventIgnored>(result)) {
    co_return;
  }
  if (auto* error = std::get_if<ConnectionEventEmitError>(&result)) {
    const auto message = error->message;
    const auto code = error->code;
    co_await _applySideEffects(error->sideEffects);
    if (guard) {
      emit(VpnError{message, code, true, std::nullopt});
    }
    co_return;
  }
  auto emitted = std::get<ConnectionEventEmitState>(std::move(result));
  co_await _applySideEffects(emitted.sideEffects);
  if (!guard) {
    co_return;
  }
  if (auto* connected = std::get_if<VpnConnected>(&emitted.state)) {
    _handleConnectedStateTransition(*connected);
  } else {
    emit(std::move(emitted.state));
  }
}

QCoro::Task<> VpnConnectionBloc::_applySideEffects(ConnectionEventSideEffects effects) {
  const auto guard = this->guard();
  if (effects.cleanupConnection) {
    co_await _cleanupConnection();
    if (!guard) {
      co_return;
    }
  }
  if (effects.clearUserDisconnect) {
    _userInitiatedDisconnect = false;
  }
  if (effects.reEnableKillSwitch) {
    co_await _reEnableKillSwitchIfNeeded();
  }
}

void VpnConnectionBloc::_handleConnectedStateTransition(VpnConnected connected) {
  if (connected.server.id == QStringLiteral("unknown")) {
    _currentServer = connected.server;
    syncSelectedServer(connected.server);
  }
  if (!_connectedAt) {
    _connectedAt = _clock.now();
  }
  const bool useTor = connected.useTor;
  emit(std::move(connected));
  _persistConnectionInfo();
  _torHandler->handleTorEnabledConnection(useTor);
}

QCoro::Task<> VpnConnectionBloc::_cleanupConnection() {
  _currentSessionId.reset();
  _currentAccessCode.reset();
  _connectedAt.reset();
  _currentServer.reset();
  _records.clear();
  _timerCleanupHandler->cleanupConnection();
  co_return;
}

void VpnConnectionBloc::_persistConnectionInfo() {
  if (_currentServer && _currentSessionId && _connectedAt) {
    _records.write({*_currentServer, *_currentSessionId, *_connectedAt, _useTor, _workerEndpoint, _lastAssignedIp});
  }
}

QCoro::Task<> VpnConnectionBloc::_restoreConnectionState(Json info) {
  const auto guard = this->guard();
  auto restoration = _stateRestorationHandler.get();
  const auto result = co_await restoration->restoreFromConnectionInfo(std::move(info));
  if (!guard) {
    co_return;
  }
  if (result.status == RestorationStatus::success) {
    _applyRestorationResult(result);
  } else {
    app::Logger::error(QStringLiteral("CRITICAL: Restoration failed - VPN connected but no session data"));
    _currentServer.reset();
    _connectedAt = _clock.now();
  }
  add(VpnConnectionStateChanged{VpnConnectionState::connected});
}

void VpnConnectionBloc::_applyRestorationResult(const RestorationResult& result) {
  _currentServer = result.server;
  syncSelectedServer(result.server);
  _currentSessionId = result.sessionId;
  if (!result.sessionId) {
    app::Logger::error(QStringLiteral("CRITICAL: Restoration returned null session_id - this should not happen"));
  }
  _useTor = result.useTor;
  _workerEndpoint = result.workerEndpoint;
  _lastAssignedIp = result.assignedIp;
  _connectedAt = _clock.now().addMSecs(-result.elapsed.count());
  if (_useTor && _workerEndpoint && _currentSessionId) {
    _torHandler->startTracking();
  }
}

// ---------------------------------------------------------------------------------------
// Tor and diagnostics

QCoro::Task<> VpnConnectionBloc::_onCheckTorExitIp(CheckTorExitIp) {
  const auto* connected = std::get_if<VpnConnected>(&state());
  if (!connected || !connected->useTor) {
    co_return;
  }
  const auto guard = this->guard();
  emit(connected->copyWith(true));
  auto* tor = _torHandler.get();
  const auto result = co_await tor->checkExitIp();
  if (!guard) {
    co_return;
  }
  if (auto next = TorHandler::followUp(result)) {
    add(std::move(*next));
  }
}

void VpnConnectionBloc::_onTorExitIpUpdated(const TorExitIpUpdated& event) {
  if (auto next = TorHandler::withExitInfo(state(), event)) {
    emit(std::move(*next));
  }
}

void VpnConnectionBloc::_onTorExitIpCheckStarted() {
  if (auto next = TorHandler::withCheckInProgress(state(), true)) {
    emit(std::move(*next));
  }
}

void VpnConnectionBloc::_onTorExitIpCheckFailed(const TorExitIpCheckFailed& event) {
  if (auto next = TorHandler::withCheckInProgress(state(), false)) {
    emit(std::move(*next));
    app::Logger::error(QStringLiteral("Tor exit IP check failed: %1").arg(event.error));
  }
}

QCoro::Task<> VpnConnectionBloc::_onTriggerVpnErrorWithDebugInfo(TriggerVpnErrorWithDebugInfo event) {
  emit(VpnError{QStringLiteral("[TEST] Diagnostic modal test"), QStringLiteral("test_diagnostic"), true,
                event.debugInfo});
  co_return;
}

// ---------------------------------------------------------------------------------------
// Closing

void VpnConnectionBloc::close() {
  if (isClosed()) {
    return;
  }
  _stateSubscription.reset();
  _eventSubscription.reset();
  _timerCleanupHandler->dispose();
  _stateVerificationHandler->clearTimer();
  _torHandler->stopTracking();
  _torExitIpService->dispose();
  _vpnService->dispose();
  Bloc::close();
}

QCoro::Task<> VpnConnectionBloc::shutdown() {
  const auto guard = this->guard();
  // Reports of this stop are no news to anybody.
  _stateSubscription.reset();
  _eventSubscription.reset();
  auto service = _vpnService;
  auto settings = _killSwitchSettings;
  try {
    co_await service->disconnect();
  } catch (const std::exception& error) {
    app::Logger::error(QStringLiteral("Failed to stop the tunnel at shutdown"), QString::fromUtf8(error.what()));
  }
  try {
    if (co_await settings->getKillSwitchEnabled()) {
      co_await KillSwitchControlService::enableKillSwitch();
    } else {
      co_await KillSwitchControlService::disableKillSwitchOnly();
    }
  } catch (const std::exception& error) {
    app::Logger::error(QStringLiteral("Failed to apply the kill switch at shutdown"), QString::fromUtf8(error.what()));
  }
  if (guard) {
    close();
  }
}

}  // namespace zelk::vpn
