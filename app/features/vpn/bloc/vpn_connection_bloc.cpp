/*
 * Drives the VPN connection as a state machine: events from the interface and reports from the
 * tunnel service go through one handler per event type, which emit the states. Connect, disconnect
 * and switch each open a new run through _begin, which cancels the previous one, so a handler
 * resuming from a wait must check its run before it changes anything shared. The session id,
 * server and start time live in _connection, are persisted once connected, and serve to restore a
 * tunnel that is still up at the next start. VpnConnected comes from a service report, not from
 * the connect handler itself. Subscriptions have to be dropped before the service is disposed of.
 */
#include "app/features/vpn/bloc/vpn_connection_bloc.h"

#include "app/core/api/api_exception.h"
#include "app/core/services/debug_log_service.h"
#include "app/core/services/logger.h"
#include "app/features/multihop/multihop_repository.h"
#include "app/features/servers/server_service.h"
#include "app/features/vpn/bloc/failure_text.h"
#include "app/features/vpn/services/vpn_exception.h"
#include "app/features/vpn/settings/anti_blocking_settings_service.h"
#include "app/features/vpn/settings/plugin_kill_switch.h"
#include "foundation/di/service_locator.h"

namespace zelk::vpn {

// Wires the collaborators and registers the handlers; a missing clock or kill switch falls back to
// the shared one, while a missing required dependency throws.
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
      _killSwitch(options.killSwitch ? std::move(options.killSwitch) : PluginKillSwitch::shared()),
      _records(options.preferences) {
  if (!_apiClient || !_killSwitchSettings || !_sessionRegistry || !_torExitIpService || !_vpnService ||
      !options.preferences) {
    throw std::invalid_argument("VpnConnectionBloc needs its backend client, settings, registry, service and store");
  }
  // The service locator must already hold the multihop repository when the holder is built.
  auto multihop = di::ServiceLocator::instance().get<multihop::MultihopRepository>();

  _sessionManager = std::make_shared<VpnSessionManager>(_apiClient, _clock, options.terminateLimit);
  auto strategy = options.disconnectionStrategy ? options.disconnectionStrategy
                                                : std::make_shared<const WindowsDisconnectionStrategy>(_clock);
  _disconnectUseCase =
      std::make_shared<DisconnectVpnUseCase>(strategy, _sessionManager, _killSwitchSettings, _killSwitch);
  _switchServerUseCase = std::make_shared<SwitchServerUseCase>(_disconnectUseCase, _clock);
  // The snapshot is taken when a diagnostic is made, so it shows the state at the moment of the
  // failure.
  _diagnosticsHandler = std::make_unique<DiagnosticsHandler>([this] { return _snapshot(); });
  _torHandler = std::make_unique<TorHandler>(
      _torExitIpService, [this] { return state(); }, [this](VpnEvent event) { add(std::move(event)); }, _clock);
  _stateVerificationHandler = std::make_unique<StateVerificationHandler>();
  // The query captures the service itself, not this object, so the shared service stays alive for
  // it.
  auto service = _vpnService;
  _stateRestorationHandler = std::make_unique<StateRestorationHandler>(
      [service] { return service->queryNativeStatus(); },
      options.serverLookup ? options.serverLookup : StateRestorationHandler::containerServers(), _clock);
  _antiBlockingHandler = std::make_shared<AntiBlockingHandler>();
  _sessionCreationHandler = std::make_shared<SessionCreationHandler>(_apiClient, multihop, _antiBlockingHandler);
  _vpnConfigBuilder = std::make_unique<VpnConfigBuilder>(_appConfig);
  // It keeps references to the two handlers, so both have to exist before this line.
  _timerCleanupHandler = std::make_unique<TimerCleanupHandler>(*_stateVerificationHandler, *_torHandler);

  using bloc::Transformer;
  // Droppable ignores a repeated event of the same type while its handler still runs: a double tap
  // on connect makes one session. Disconnect is registered separately and can therefore overtake a
  // running connect.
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

  // Listening starts before the status query, so a report that arrives while the query is pending
  // is not lost.
  _setupSubscriptions();
  // The task starts at once and goes on after this local is gone; the constructor does not wait
  // for it.
  auto check = _checkInitialState();
}

VpnConnectionBloc::~VpnConnectionBloc() {
  if (!isClosed()) {
    VpnConnectionBloc::close();
  }
  // Cancelled even when the holder was closed earlier: handlers still suspended hold copies of
  // this token and check it before they touch members again.
  _run.cancel();
}

// Starts a run that takes over from the current one. The old token must be cancelled before it is
// replaced, since afterwards no member refers to it. The base class's generation becomes the id of
// the new token, and service reports carry that id back as their cause.
async::CancelToken VpnConnectionBloc::_begin() {
  const auto op = begin();
  _run.cancel();
  _run = async::CancelToken(op.generation());
  return _run;
}

void VpnConnectionBloc::_winLog(const QString& text) { app::DebugLogService::instance().log(text); }

ConnectionSnapshot VpnConnectionBloc::_snapshot() const { return _connection.snapshot(state()); }

// ---------------------------------------------------------------------------------------
// Connect

QCoro::Task<> VpnConnectionBloc::_onConnectVpn(ConnectVpn event) {
  // `life` tells whether the holder can still be used, `run` whether this connect is still the
  // current one. A cancelled run alone may still have a session to clean up, which needs a living
  // holder.
  const auto life = guard();
  const auto run = _begin();
  emit(VpnConnecting{event.server, QStringLiteral("Initializing...")});
  _winLog(QStringLiteral("Session creation started..."));

  // Tells _failConnect whether there is a tunnel to stop. If building the configuration throws, it
  // is still false and just the session is ended.
  bool tunnelStarted = false;
  std::exception_ptr failure;
  try {
    // Block mode goes off before the backend is asked for a session; the failure paths turn it on
    // again if the user's setting asks for it.
    co_await StateRestorationHandler::clearBlockMode(_killSwitch);
    if (run.isCancelled()) {
      co_return;
    }
    co_await _sessionRegistry->cleanupAndWaitForOne();
    if (run.isCancelled()) {
      co_return;
    }
    _winLog(QStringLiteral("Requesting VPN session from server..."));
    // The local pointer keeps the handler alive during the request, even if the holder goes away
    // meanwhile.
    auto creation = _sessionCreationHandler;
    const auto peerKey = _serverSyncHandler.getPublicKey();
    auto result = co_await creation->createSession(event.accessCode, peerKey, event.server, event.useTor);
    // Checked before the run, because the branch for a cancelled run still reads members.
    if (!life) {
      co_return;
    }
    auto* created = std::get_if<SessionCreationSuccess>(&result);
    if (run.isCancelled()) {
      // A disconnect took over while the session was made: end it, tell nobody.
      if (created) {
        auto manager = _sessionManager;
        co_await manager->terminateAbandoned(_sessionRegistry, event.accessCode, created->session.sessionId, true);
      }
      co_return;
    }
    // Each kind of refusal becomes one outcome with its state, trace line and log text, so all of
    // them share the exit below. If none matches, `created` is set.
    std::optional<ConnectFailureOutcome> refused;
    std::exception_ptr refusal;
    if (const auto* multihopError = std::get_if<SessionCreationMultihopError>(&result)) {
      refused = ConnectFailureMapper::fromMultihopError(*multihopError);
    } else if (const auto* apiError = std::get_if<SessionCreationApiError>(&result)) {
      // A caught exception is passed on as it is; otherwise the error value is wrapped, so that
      // diagnostics get an exception in both cases.
      refusal = apiError->exception ? apiError->exception : std::make_exception_ptr(apiError->error);
      refused = ConnectFailureMapper::fromApiFailure(refusal, _clock.now());
    } else if (const auto* creationError = std::get_if<SessionCreationError>(&result)) {
      refusal = creationError->error;
      refused = ConnectFailureMapper::fromSessionCreationError(*creationError);
    }
    if (refused) {
      _winLog(refused->traceLine);
      co_await _reEnableKillSwitchIfNeeded();
      if (!run.isCancelled()) {
        co_await _publishFailure(run, std::move(*refused), refusal);
      }
      co_return;
    }

    const auto session = created->session;
    const auto data = created->data;
    _winLog(QStringLiteral("Session created: id=%1").arg(session.sessionId));
    // No wait lies between the last run check and these assignments, so a disconnect that takes
    // over later finds the session id and the access code together.
    _connection.sessionId = session.sessionId;
    _connection.accessCode = event.accessCode;
    _connection.server = event.server;
    _connection.useTor = event.useTor;
    _connection.workerEndpoint = session.endpoint;
    syncSelectedServer(event.server);

    co_await _sessionRegistry->addSession(session.sessionId);
    if (run.isCancelled()) {
      // The disconnect that took over holds the session id and ends the session.
      co_return;
    }
    emit(VpnConnecting{event.server, QStringLiteral("Establishing secure tunnel...")});
    _winLog(QStringLiteral("Building VPN config..."));
    const auto built =
        _vpnConfigBuilder->buildForRealService(event.accessCode, data, event.server, session, event.useTor);
    _connection.assignedIp = built.assignedIp;
    _connection.relayIp = built.relayIp;
    _connection.relayPort = built.relayPort;

    _winLog(QStringLiteral("Starting xray process..."));
    // Set before the call, since a connect that fails halfway may have left something running.
    tunnelStarted = true;
    auto service = _vpnService;
    // Returning without an error does not publish anything. The service's connected report,
    // stamped with this run's id, leads to VpnConnected through _onConnectionStateChanged.
    co_await service->connect(built.config, run);
    co_return;
  } catch (...) {
    // The error is only kept here, because C++ does not allow co_await inside a catch block and
    // the clean-up has to wait.
    failure = std::current_exception();
  }
  if (life) {
    co_await _failConnect(run, tunnelStarted, failure);
  }
}

// Undoes a failed connect in order: stop the tunnel, end the session, restore block mode, then
// publish the error. The run is checked again after the longer waits, as a newer run may take over
// during any of them.
QCoro::Task<> VpnConnectionBloc::_failConnect(async::CancelToken run, bool tunnelStarted, std::exception_ptr error) {
  // A newer disconnect owns the tunnel and the session now.
  if (run.isCancelled()) {
    co_return;
  }
  const auto life = guard();
  // Mapped first, so the outcome describes the original error and not something the clean-up
  // caused.
  auto outcome = ConnectFailureMapper::fromConnectFailure(error);
  _winLog(outcome.traceLine);
  // Without a session id a late connected report cannot become VpnConnected.
  const auto sessionId = std::exchange(_connection.sessionId, std::nullopt);
  const auto accessCode = _connection.accessCode.value_or(QString());
  if (tunnelStarted) {
    // Stopped under this run's token, so the resulting disconnected report has a cause and the
    // listener skips it rather than treating it as a drop.
    co_await _stopTunnel(run);
    if (!life) {
      co_return;
    }
  }
  if (sessionId) {
    auto manager = _sessionManager;
    co_await manager->terminateAbandoned(_sessionRegistry, accessCode, *sessionId, false);
  }
  // A newer connect switches block mode off at its start; going on here could switch it back on
  // behind its back.
  if (run.isCancelled()) {
    co_return;
  }
  co_await _reEnableKillSwitchIfNeeded();
  if (run.isCancelled()) {
    co_return;
  }
  co_await _publishFailure(run, std::move(outcome), error);
}

// Logs the outcome, adds diagnostics where wanted and emits the final state. The caller must have
// checked the run just before.
QCoro::Task<> VpnConnectionBloc::_publishFailure(async::CancelToken run, ConnectFailureOutcome outcome,
                                                 std::exception_ptr error) {
  if (outcome.logTitle) {
    app::Logger::error(*outcome.logTitle, outcome.logDetail);
  }
  std::optional<shared::DebugErrorInfo> info;
  // Gathering diagnostics is the one wait in here, so the run needs a second check in this branch
  // alone.
  if (outcome.diagnose) {
    info = co_await _diagnosticsHandler->createDebugErrorInfo(outcome.diagnosticCode, error, outcome.stackTrace);
    if (run.isCancelled()) {
      co_return;
    }
  }
  if (outcome.clearServerCache) {
    // Clearing the server cache is best effort: a missing service or a failed clear must not keep
    // the error state from being emitted.
    try {
      di::ServiceLocator::instance().get<servers::ServerService>()->clearCache();
    } catch (...) {
    }
  }
  emit(ConnectFailureMapper::withDiagnostics(std::move(outcome.state), std::move(info)));
}

// Turns block mode on if the stored setting says so. Errors are swallowed because the callers
// still have a state to publish; a failed read of the setting leaves block mode as it was.
QCoro::Task<> VpnConnectionBloc::_reEnableKillSwitchIfNeeded() {
  auto settings = _killSwitchSettings;
  auto killSwitch = _killSwitch;
  try {
    if (co_await settings->getKillSwitchEnabled()) {
      co_await killSwitch->enableKillSwitch();
    }
  } catch (...) {
  }
}

// Stops the tunnel under the given run and logs a standard exception instead of passing it on.
// After the wait it touches no member, so it can also run unawaited, as it does after a drop.
QCoro::Task<> VpnConnectionBloc::_stopTunnel(async::CancelToken run) {
  auto service = _vpnService;
  try {
    co_await service->disconnect(run);
  } catch (const std::exception& error) {
    app::Logger::error(QStringLiteral("Failed to stop the tunnel"), QString::fromUtf8(error.what()));
  }
}

// ---------------------------------------------------------------------------------------
// Disconnect, switch, reconnect

QCoro::Task<> VpnConnectionBloc::_onDisconnectVpn(DisconnectVpn) {
  // Other states are left alone: during VpnReconnecting or VpnSwitchingServer, for example, the
  // event changes nothing.
  if (!std::holds_alternative<VpnConnected>(state()) && !std::holds_alternative<VpnConnecting>(state())) {
    co_return;
  }
  const auto life = guard();
  // This cancels a connect in progress, which then ends quietly at its next check and leaves its
  // session to this handler.
  const auto run = _begin();
  // Copied before the first wait, since _connection can be cleared or refilled while this handler
  // is suspended.
  const auto sessionId = _connection.sessionId;
  const auto accessCode = _connection.accessCode;
  // While this is set, _onConnectionStateChanged ignores disconnecting and disconnected reports,
  // because this handler publishes those states itself. Each exit that still has a living holder
  // resets it; left set, it would hide a later real drop.
  _userInitiatedDisconnect = true;
  emit(VpnDisconnecting{});

  auto useCase = _disconnectUseCase;
  auto registry = _sessionRegistry;
  std::optional<QString> failure;
  try {
    const auto result =
        co_await useCase->execute(accessCode, DisconnectionReason::userRequested, sessionId, _vpnService, run);
    if (!life) {
      co_return;
    }
    // A newer run owns the state now, so neither the registry nor the emitted state is touched.
    if (run.isCancelled()) {
      _userInitiatedDisconnect = false;
      co_return;
    }
    if (!result.success) {
      app::Logger::error(QStringLiteral("Disconnection failed: %1").arg(result.error.value_or(QString())));
      emit(VpnDisconnected{});
      _userInitiatedDisconnect = false;
      co_return;
    }
    // No termination result means there is no backend answer to judge, so the local registry entry
    // is removed if there was a session.
    if (!result.termination) {
      if (sessionId) {
        co_await registry->removeSession(*sessionId);
      }
    } else {
      // The registry entry goes only when the backend session has ended, whether now or earlier.
      // On willRetry and failed it stays, so that the session is not forgotten while it may still
      // be open.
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
    if (!life) {
      co_return;
    }
    if (run.isCancelled()) {
      _userInitiatedDisconnect = false;
      co_return;
    }
    // Cleared before the emit, so that whoever reacts to VpnDisconnected finds no old session data
    // and no running Tor checks.
    co_await _cleanupConnection();
    if (!life) {
      co_return;
    }
    emit(VpnDisconnected{});
    _userInitiatedDisconnect = false;
    co_return;
  } catch (const std::exception& error) {
    failure = QString::fromUtf8(error.what());
  } catch (...) {
    failure = QStringLiteral("Unknown error");
  }
  // An error still ends in VpnDisconnected, not VpnError; otherwise the interface would stay at
  // VpnDisconnecting.
  if (failure && life) {
    app::Logger::error(QStringLiteral("Error during VPN disconnection"), *failure);
    if (!run.isCancelled()) {
      emit(VpnDisconnected{});
    }
    _userInitiatedDisconnect = false;
  }
}

// Schedules a later attempt to end the session; without an id there is nothing to end.
void VpnConnectionBloc::_scheduleTerminateRetry(std::optional<QString> sessionId) {
  if (!sessionId) {
    return;
  }
  // The task is not awaited. It gets the client, clock and id as arguments and needs nothing from
  // this object, and the disconnect can finish without waiting for the delay.
  auto retry = VpnSessionManager::retryLater(_apiClient, _clock, kTerminateRetryDelay, *sessionId);
}

QCoro::Task<> VpnConnectionBloc::_onSwitchServer(SwitchServer event) {
  const auto* connected = std::get_if<VpnConnected>(&state());
  // With no tunnel up there is nothing to switch from, so the event becomes a plain connect to the
  // target.
  if (!connected) {
    add(ConnectVpn{event.server, event.accessCode, event.useTor});
    co_return;
  }
  const auto run = _begin();
  // A copy, because the progress states emitted below replace the state that `connected` points
  // into.
  const auto current = connected->server;
  auto useCase = _switchServerUseCase;
  // Named: GCC mishandles a converted temporary handed to a coroutine.
  const std::function<void(VpnSwitchingServer)> onState = [this, run](VpnSwitchingServer s) {
    if (!run.isCancelled()) {
      emit(std::move(s));
    }
  };
  std::optional<QString> failure;
  try {
    const auto result = co_await useCase->execute(event.accessCode, current, event.server, onState,
                                                  _connection.sessionId, event.useTor, _vpnService, run);
    if (run.isCancelled()) {
      co_return;
    }
    // The use case reports an expected failure in its result; the catch blocks below handle what
    // it throws. Both end in the same error code.
    if (!result.success) {
      const auto error = result.error.value_or(QString());
      app::Logger::error(QStringLiteral("Server switch failed: %1").arg(error));
      auto info = co_await _diagnosticsHandler->createDebugErrorInfo(
          QStringLiteral("switch_server_failed"), std::make_exception_ptr(std::runtime_error(error.toStdString())),
          result.stackTrace.value_or(QString()));
      if (!run.isCancelled()) {
        emit(VpnError{QStringLiteral("Failed to switch servers: %1").arg(error), QStringLiteral("switch_server_failed"),
                      true, info});
      }
      co_return;
    }
    // The old context has to go before the new connect: _handleConnectedStateTransition keeps a
    // start time that is already set, so the new connection would count from the old one's start.
    co_await _cleanupConnection();
    if (run.isCancelled()) {
      co_return;
    }
    // Queued as an event, so the second half opens its own run and gets the full connect handling,
    // including its failure paths.
    add(ConnectVpn{event.server, event.accessCode, event.useTor});
    co_return;
  } catch (const std::exception& error) {
    failure = QString::fromUtf8(error.what());
  } catch (...) {
    failure = QStringLiteral("Unknown error");
  }
  if (failure && !run.isCancelled()) {
    app::Logger::error(QStringLiteral("Unexpected error during server switch"), *failure);
    auto info = co_await _diagnosticsHandler->createDebugErrorInfo(
        QStringLiteral("switch_server_failed"), std::make_exception_ptr(std::runtime_error(failure->toStdString())));
    if (!run.isCancelled()) {
      emit(VpnError{QStringLiteral("Failed to switch servers: %1").arg(*failure),
                    QStringLiteral("switch_server_failed"), true, info});
    }
  }
}

QCoro::Task<> VpnConnectionBloc::_onReconnectVpn(ReconnectVpn) {
  // The server is the one recorded by the last connect or restoration; a clean-up clears the
  // context, after which there is nothing to reconnect to.
  if (!_connection.server) {
    emit(VpnError{QStringLiteral("No previous connection to reconnect"), std::nullopt, false, std::nullopt});
    co_return;
  }
  const auto guard = this->guard();
  emit(VpnReconnecting{*_connection.server, 1});
  auto service = _vpnService;
  std::exception_ptr failure;
  // Under the run of the connection it renews: its own stop is stamped by that run, no drop.
  try {
    // Passing _run instead of opening a new run decides which reports count. With run id 4,
    // reconnecting and connected stamped 4 pass the listener, while the disconnected stamped 4 in
    // between is skipped as an echo.
    co_await service->reconnect(_run);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!guard) {
    co_return;
  }
  if (!failure) {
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
  // Three outcomes: empty when the request threw, false when it was denied, true when granted. The
  // last one emits nothing and leaves the state as it is.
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
  // Filters the service's reports before they become events. A cause is the id of the run that led
  // to the report; a report without one came from the tunnel by itself.
  _stateSubscription = _vpnService->connectionState().listen([this](const VpnStateReport& report) {
    const auto reported = report.state;
    const bool down = reported == VpnConnectionState::disconnecting || reported == VpnConnectionState::disconnected;
    // The echo of a stop the engine asked for is no drop, and a report of a run that a newer
    // one replaced is no news.
    if (report.cause && (down || *report.cause != _run.id())) {
      return;
    }
    // Judged before the event is added, so the handling of that event cannot change the answer.
    const bool dropped =
        reported == VpnConnectionState::disconnected &&
        (std::holds_alternative<VpnConnected>(state()) || std::holds_alternative<VpnReconnecting>(state()));
    add(VpnConnectionStateChanged{reported});
    // Nobody asked for it: the tunnel fell over by itself, and its programs and the poll must
    // not linger.
    if (dropped && !isClosed()) {
      // Not awaited, since a listener cannot wait. The stop carries the current run's token, so
      // its own reports come back with a cause and do not count as another drop.
      auto stopped = _stopTunnel(_run);
    }
  });
  _eventSubscription = _vpnService->connectionEvents().listen([](const VpnConnectionEvent&) {});
}

QCoro::Task<> VpnConnectionBloc::_checkInitialState() {
  const auto guard = this->guard();
  auto service = _vpnService;
  bool failed = false;
  try {
    // Asks the system whether a tunnel outlived the application. Any answer but connected, and any
    // standard exception, leads to a disconnected event.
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
      // The stored record wins over the queried information. With neither, an empty object goes to
      // the restoration, which then has to cope without session data.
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
  // The disconnect handler publishes the outcome of a stop the user asked for; handling the report
  // too would emit a second state.
  if (down && _userInitiatedDisconnect) {
    co_return;
  }
  const auto guard = this->guard();
  const auto context = _connection.eventContext(state(), _userInitiatedDisconnect, _vpnService->lastError());
  // The handler decides from a snapshot of the context and returns one of three results: ignore,
  // emit an error or emit a state, the last two with side effects.
  auto result = _connectionEventHandler.handleStateChange(context, reported, _clock.now());
  if (std::holds_alternative<ConnectionEventIgnored>(result)) {
    co_return;
  }
  if (auto* error = std::get_if<ConnectionEventEmitError>(&result)) {
    const auto message = error->message;
    const auto code = error->code;
    // Side effects come before the state in both branches, so clean-up is finished when listeners
    // see the change.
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
    // A connected state needs more than an emit: start time, stored record and Tor tracking go
    // with it.
    _handleConnectedStateTransition(*connected);
  } else {
    emit(std::move(emitted.state));
  }
}

// Runs the requested effects in a fixed order. The holder is checked after the clean-up, because
// the flag below is a member.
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
  // The id unknown stands for a server that could not be identified; it is recorded so that
  // context and selection match the emitted state.
  if (connected.server.id == QStringLiteral("unknown")) {
    _connection.server = connected.server;
    syncSelectedServer(connected.server);
  }
  // An existing start time is kept, so a restored or renewed connection goes on counting from its
  // original start.
  if (!_connection.connectedAt) {
    _connection.connectedAt = _clock.now();
  }
  const bool useTor = connected.useTor;
  emit(std::move(connected));
  // Written after the start time is set, so the record includes it for the next start of the
  // application.
  _persistConnectionInfo();
  _torHandler->handleTorEnabledConnection(useTor);
}

// Forgets the connection: the context in memory, the stored record, the timers and the Tor
// tracking. If the record stayed, a later start could restore a session that has already ended.
QCoro::Task<> VpnConnectionBloc::_cleanupConnection() {
  _connection.clear();
  _records.clear();
  _timerCleanupHandler->cleanupConnection();
  co_return;
}

// Writes nothing when the context cannot give a record, which leaves an earlier record as it was.
// _checkInitialState reads it back.
void VpnConnectionBloc::_persistConnectionInfo() {
  if (const auto record = _connection.record()) {
    _records.write(*record);
  }
}

QCoro::Task<> VpnConnectionBloc::_restoreConnectionState(Json info) {
  const auto guard = this->guard();
  auto restoration = _stateRestorationHandler.get();
  const auto result = co_await restoration->restoreFromConnectionInfo(std::move(info));
  if (!guard) {
    co_return;
  }
  // Placeholder and error are treated alike: the tunnel is up but its server is not known, so the
  // server is emptied and counting starts now.
  if (result.status == RestorationStatus::success) {
    _applyRestorationResult(result);
  } else {
    app::Logger::error(QStringLiteral("CRITICAL: Restoration failed - VPN connected but no session data"));
    _connection.server.reset();
    _connection.connectedAt = _clock.now();
  }
  // Either way the tunnel is running, so the usual event path builds the connected state from the
  // context prepared above.
  add(VpnConnectionStateChanged{VpnConnectionState::connected});
}

void VpnConnectionBloc::_applyRestorationResult(const RestorationResult& result) {
  _connection.restore(result, _clock.now());
  syncSelectedServer(result.server);
  if (!result.sessionId) {
    app::Logger::error(QStringLiteral("CRITICAL: Restoration returned null session_id - this should not happen"));
  }
  // Needs all three: Tor in use, a worker endpoint and a session id. The connected event that
  // follows may start tracking again; startTracking drops the first start, so the delay simply
  // begins anew.
  if (_connection.useTor && _connection.workerEndpoint && _connection.sessionId) {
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
  // The copy is complete before emit replaces the state that `connected` points into; the pointer
  // is not used afterwards.
  emit(connected->copyWith(true));
  auto* tor = _torHandler.get();
  const auto result = co_await tor->checkExitIp();
  if (!guard) {
    co_return;
  }
  // The result travels as an event, so it is applied to whatever state holds by then: if the
  // tunnel has gone meanwhile, the update finds no connected state and is dropped.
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
  // Logged just when a connected state is still there; a failed check for a connection that has
  // ended matters to nobody.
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
  // A second call returns at once, so shutdown and the destructor can both lead here.
  if (isClosed()) {
    return;
  }
  // The subscriptions go first, so that reports made while the service is disposed of do not reach
  // a holder that is closing.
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
  // An orderly end with waits, unlike close: stop the tunnel, apply the kill switch setting, then
  // close.
  const auto guard = this->guard();
  // Reports of this stop are no news to anybody.
  _stateSubscription.reset();
  _eventSubscription.reset();
  // Local copies keep the three services alive through the waits, even if the holder is destroyed
  // before they finish.
  auto service = _vpnService;
  auto settings = _killSwitchSettings;
  auto killSwitch = _killSwitch;
  try {
    co_await service->disconnect();
  } catch (const std::exception& error) {
    app::Logger::error(QStringLiteral("Failed to stop the tunnel at shutdown"), QString::fromUtf8(error.what()));
  }
  // A block of its own, so a failed tunnel stop does not keep the kill switch from being applied.
  try {
    if (co_await settings->getKillSwitchEnabled()) {
      // The stored setting decides what remains after exit: block mode stays on for users who
      // enabled it and is switched off for the others.
      co_await killSwitch->enableKillSwitch();
    } else {
      co_await killSwitch->disableKillSwitchOnly();
    }
  } catch (const std::exception& error) {
    app::Logger::error(QStringLiteral("Failed to apply the kill switch at shutdown"), QString::fromUtf8(error.what()));
  }
  // If the holder went away during the waits, it must not be touched any more.
  if (guard) {
    close();
  }
}

}  // namespace zelk::vpn
