/*
 * Runs one tunnel at a time through the tunnel client and turns its readings and outcomes into
 * state reports, events and exceptions. A connect checks for xray, builds the JSON document from a
 * raw config or the VLESS settings, starts the client and then polls the state its status callback
 * records. Each connect makes a new run token and cancels the one before; a disconnect only
 * cancels. Code that resumes after a wait must check that token or the life guard before it
 * touches the service, which may be gone by then.
 */
#include "app/features/vpn/services/windows_vpn_service.h"

#include "app/core/services/logger.h"
#include "app/features/vpn/models/vless_reality_config.h"
#include "app/features/vpn/services/link_redaction.h"
#include "app/features/vpn/services/vless_uri_builder.h"
#include "app/features/vpn/services/vpn_exception.h"
#include "foundation/async/detach.h"
#include "foundation/failure/failure_text.h"
#include "foundation/failure/ignored_failure.h"
#include "v2ray_desktop_client/parser/v2ray_parser.h"
#include "v2ray_desktop_client/utils/res_path.h"

#include <QFileInfo>

#include <stdexcept>

namespace zelk::vpn {

namespace {

// Thrown inside a connect whose run was cancelled.
struct Cancelled {};

VpnException cancelledConnect() {
  return VpnException(QStringLiteral("Connect cancelled"), QStringLiteral("CONNECT_CANCELLED"));
}

// These codes are raised before startV2Ray is called, so no tunnel program of the attempt needs
// stopping.
bool isEarlyFailure(const QString& code) {
  return code == QLatin1String("XRAY_MISSING") || code == QLatin1String("EMPTY_SUBSCRIPTION") ||
         code == QLatin1String("UNKNOWN_CONFIG_FORMAT");
}

const QString kXrayMissing = QStringLiteral("XRAY_MISSING");

}  // namespace

WindowsVpnService::WindowsVpnService(TunnelClientFactory clientFactory, WindowsVpnServiceSettings settings,
                                     time::Clock& clock, app::DebugLogService& debugLog)
    : _settings(std::move(settings)), _clock(clock), _debugLog(debugLog) {
  // A caller may leave the lookup empty; it is filled in here, so connect can call it unchecked.
  if (!_settings.executableDirectory) {
    _settings.executableDirectory = [] { return v2ray::geResPath(); };
  }
  _client = clientFactory([this](const QString& text) { _onV2rayLog(text); },
                          [this](const v2ray::V2rayStatus& reading) { _onV2rayStatus(reading); });
}

WindowsVpnService::~WindowsVpnService() {
  // Ending the guard first makes coroutines still waiting on a stop see the service as gone.
  // Cancelling the run then ends a waiting connect without letting it use members.
  _life.end();
  _disposed = true;
  _run.cancel();
}

void WindowsVpnService::_onV2rayLog(const QString& text) {
  const QString line = text.trimmed();
  if (line.isEmpty()) {
    return;
  }
  _log(QStringLiteral("[xray] ") + line);
  const QString lower = line.toLower();
  // The match ignores case, but the line is kept as written, and a later matching line replaces
  // it. "Failed to dial" matches "failed" and becomes the last error.
  for (const char* word : {"error", "failed", "rejected", "dial tcp"}) {
    if (lower.contains(QLatin1String(word))) {
      _lastError = line;
      return;
    }
  }
}

void WindowsVpnService::_onV2rayStatus(const v2ray::V2rayStatus& reading) {
  if (_disposed) {
    return;
  }
  _statsController.add(VpnStats{reading.totalUpload, reading.totalDownload,
                                std::chrono::duration_cast<std::chrono::milliseconds>(reading.duration)});
  const bool up = reading.state == v2ray::ConnectionState::connected;
  // While connecting, the reading is only recorded for _waitUntilConnected to find; connect itself
  // announces the outcome. Outside a connect a change of state is announced, and a repeated
  // reading is not.
  if (_isConnecting) {
    _currentState = up ? VpnConnectionState::connected : VpnConnectionState::connecting;
    return;
  }
  const auto next = up ? VpnConnectionState::connected : VpnConnectionState::disconnected;
  if (next != _currentState) {
    // _stopping holds the id of the stop in progress and is empty when none is under way, so
    // listeners can tell a requested stop from a tunnel that dropped.
    _updateState(next, _stopping);
  }
}

void WindowsVpnService::_updateState(VpnConnectionState state, std::optional<std::uint64_t> cause) {
  _currentState = state;
  _stateController.add(VpnStateReport{state, cause});
}

void WindowsVpnService::_emitEvent(const QString& type, const QString& message) {
  _eventController.add(VpnConnectionEvent{type, message});
}

// Cancelling the old run first keeps at most one live. The new one is a child of the caller's
// token, so cancelling either that token or _run ends it.
VpnServicePort::Token WindowsVpnService::_beginRun(const Token& token) {
  _run.cancel();
  _run = token.child();
  return _run;
}

QCoro::Task<> WindowsVpnService::_stopClient(std::uint64_t cause) {
  const auto life = _life.guard();
  _stopping = cause;
  // The failure is held back so that _stopping can be cleared before the caller sees it.
  std::exception_ptr failure;
  try {
    co_await _client->stopV2Ray();
  } catch (...) {
    failure = std::current_exception();
  }
  // A later stop may have put its own id here: if stop 7 ends after stop 8 began, 8 stays.
  if (life && _stopping == cause) {
    _stopping.reset();
  }
  if (failure) {
    std::rethrow_exception(failure);
  }
}

QCoro::Task<> WindowsVpnService::connect(VpnConfig config, Token token) {
  const auto life = _life.guard();
  const auto run = _beginRun(token);
  const auto throwIfCancelled = [&run] {
    if (run.isCancelled()) {
      throw Cancelled{};
    }
  };
  _lastError.reset();
  // Until this is cleared, readings change _currentState without an announcement.
  _isConnecting = true;
  _currentState = VpnConnectionState::connecting;
  _emitEvent(QStringLiteral("connecting"), QStringLiteral("Preparing V2Ray connection"));

  bool started = false;
  // Kept because co_await is not allowed inside a catch block, and the clean-up below has to await
  // a stop.
  std::exception_ptr failure;
  try {
    const auto directory = co_await _settings.executableDirectory();
    throwIfCancelled();
    const QString dir = directory.value_or(QString());
    _log(QStringLiteral("Exe dir: ") + dir);
    const QString program = v2ray::programFileName(QStringLiteral("xray"));
    const QString xray = dir.isEmpty() ? program : v2ray::joinPath(dir, program);
    // Without a directory nothing is looked up relative to the working directory.
    if (dir.isEmpty() || !QFileInfo(xray).isFile()) {
      throw VpnException(QStringLiteral("xray.exe NOT FOUND at ") + xray, kXrayMissing);
    }
    _log(QStringLiteral("xray.exe found"));

    const QString document = co_await _buildConfigJson(config, run);
    throwIfCancelled();
    _log(QStringLiteral("Config JSON built (%1 bytes)").arg(document.size()));

    // Set before the call, because a start that throws half-way may leave a program running that
    // has to be stopped.
    started = true;
    co_await _client->startV2Ray(document, run);
    throwIfCancelled();
    _log(QStringLiteral("startV2Ray() returned (TUN mode) — waiting for xray API on :10085..."));

    const auto outcome = co_await _waitUntilConnected(run);
    throwIfCancelled();
    // Ends as CONNECT_FAILED below, with the program's own text in the message.
    if (outcome == WaitOutcome::ended) {
      // Not a time-out: the program said why it went.
      throw std::runtime_error(
          _client->endedProgram().value_or(QStringLiteral("a tunnel program ended")).toStdString());
    }
    if (outcome == WaitOutcome::connected) {
      _isConnecting = false;
      // Stored only on success, so a failed attempt does not replace what reconnect uses.
      _lastConfig = config;
      _log(QStringLiteral("Connected!"));
      _updateState(VpnConnectionState::connected, run.id());
      _emitEvent(QStringLiteral("started"), QStringLiteral("V2Ray connected"));
      co_return;
    }
  } catch (...) {
    failure = std::current_exception();
  }

  if (run.isCancelled()) {
    // A disconnect, a reconnect, a newer connect, the engine or the service's end took over
    // and announces its own states. What this run started is stopped too, unless a newer run
    // owns the client by now (its start replaces whatever runs).
    if (life && started && _run.isCancelled()) {
      try {
        co_await _stopClient(run.id());
      } catch (...) {
        failure::ignore(QStringLiteral("Stopping what a cancelled connect started"));
      }
    }
    throw cancelledConnect();
  }

  // This run ends itself. It stays connecting until its own stop is over, so the stop's zero
  // reading announces nothing.
  try {
    // Rethrown to sort by type: a VpnException keeps its own code and leaves here, anything else
    // falls through with failure still set.
    if (failure) {
      std::rethrow_exception(failure);
    }
  } catch (const VpnException& e) {
    run.cancel();
    _isConnecting = false;
    if (isEarlyFailure(e.code)) {
      // Nothing of this attempt was started: the service reads as disconnected again,
      // without an announcement.
      _currentState = VpnConnectionState::disconnected;
    }
    throw;
  } catch (...) {
  }
  // False when the attempt broke off before the start, for example while the document was built.
  if (started) {
    try {
      co_await _stopClient(run.id());
    } catch (...) {
      failure::ignore(QStringLiteral("Stopping the tunnel of a failed connect"));
    }
    if (run.isCancelled()) {
      // A disconnect during this stop announces its own states.
      throw cancelledConnect();
    }
  }
  run.cancel();
  _isConnecting = false;
  if (!failure) {
    // The wait ended without a connected reading.
    _log(QStringLiteral("TIMEOUT — xray did not respond. Last error: ") + _lastError.value_or(QStringLiteral("null")));
    _updateState(VpnConnectionState::error, run.id());
    throw VpnException(QStringLiteral("VPN timed out. Last xray error: ") + _lastError.value_or(QStringLiteral("none")),
                       QStringLiteral("CONNECTION_TIMEOUT"));
  }
  const QString error = failure::messageOf(failure);
  // Overwrites an error line the log may have left, so the failure that ended the attempt wins.
  _lastError = error;
  _log(QStringLiteral("EXCEPTION: ") + error);
  _updateState(VpnConnectionState::error, run.id());
  _emitEvent(QStringLiteral("error"), QStringLiteral("Failed to connect: ") + error);
  app::Logger::error(QStringLiteral("WindowsVpnService: connect failed"), error);
  throw VpnException(QStringLiteral("Failed to connect: ") + error, QStringLiteral("CONNECT_FAILED"));
}

QCoro::Task<WindowsVpnService::WaitOutcome> WindowsVpnService::_waitUntilConnected(Token run) {
  auto& clock = _clock;
  // Counted from before the first delay, so that delay uses up part of the deadline.
  const auto deadline = clock.elapsed() + _settings.connectDeadline;
  co_await run.sleep(_settings.firstCheckDelay, clock);
  // A cancelled run (the service's end included) touches nothing more.
  for (int i = 0; !run.isCancelled() && clock.elapsed() < deadline; ++i) {
    // For log text only: two seconds plus half a second per check, so i = 10 gives 7.
    const int seconds = i / 2 + 2;
    // A program that ended (a port xray could not take, an adapter sing-box could not bring
    // up, a crash) will not come up: no need to wait out the deadline.
    if (_client->endedProgram()) {
      co_return WaitOutcome::ended;
    }
    if (_currentState == VpnConnectionState::connected) {
      _log(QStringLiteral("xray API responded after %1s").arg(seconds));
      co_return WaitOutcome::connected;
    }
    if (_currentState == VpnConnectionState::error) {
      co_return WaitOutcome::failed;
    }
    if (i % 10 == 0) {
      _log(QStringLiteral("Waiting for xray API... %1s elapsed").arg(seconds));
    }
    co_await run.sleep(_settings.checkInterval, clock);
  }
  if (!run.isCancelled()) {
    _log(QStringLiteral("Timed out after 30s"));
  }
  co_return WaitOutcome::failed;
}

QCoro::Task<QString> WindowsVpnService::_buildConfigJson(VpnConfig config, Token run) {
  // A raw config wins over the VLESS settings; one made of blanks only counts as absent.
  const QString raw = config.rawConfig.value_or(QString()).trimmed();
  if (!raw.isEmpty()) {
    co_return co_await _buildFromRawConfig(raw, run);
  }
  _log(QStringLiteral("Protocol: VLESS+Reality"));
  const auto settings = VlessRealityConfig::fromJson(config.vlessReality);
  const QString link = VlessUriBuilder::build(settings);
  // The full link carries the user's uuid, so only its scheme, host and port are logged.
  _log(QStringLiteral("VLESS URI: ") + LinkRedaction::schemeAndHostPort(link) + QStringLiteral("..."));
  v2ray::V2rayParser parser;
  parser.parseNow(link);
  co_return parser.json();
}

QCoro::Task<QString> WindowsVpnService::_buildFromRawConfig(QString raw, Token run) {
  _log(QStringLiteral("Raw config: ") + LinkRedaction::schemeAndHostPort(raw));
  QString link;
  if (V2raySubscriptionParser::isSubscriptionUrl(raw)) {
    _log(QStringLiteral("Fetching subscription URL..."));
    const auto links = co_await V2raySubscriptionParser::fetchAndParse(raw, _settings.subscription);
    // Checked before the next member access, since the service may have ended during the fetch.
    if (run.isCancelled()) {
      throw Cancelled{};
    }
    if (links.isEmpty()) {
      throw VpnException(QStringLiteral("No proxy links found in subscription"), QStringLiteral("EMPTY_SUBSCRIPTION"));
    }
    // Later links are not tried if this one fails.
    link = links.first();
    _log(QStringLiteral("Subscription: %1 links found, using: ").arg(links.size()) +
         LinkRedaction::schemeAndHostPort(link));
  } else if (V2raySubscriptionParser::isDirectProxyUrl(raw)) {
    _log(QStringLiteral("Direct %1 link detected").arg(LinkRedaction::scheme(raw)));
    link = raw;
  } else {
    throw VpnException(QStringLiteral("Unknown config format"), QStringLiteral("UNKNOWN_CONFIG_FORMAT"));
  }
  v2ray::V2rayParser parser;
  parser.parseNow(link);
  _log(QStringLiteral("Config parsed: server=%1:%2").arg(parser.address()).arg(parser.port()));
  co_return parser.json();
}

QCoro::Task<> WindowsVpnService::disconnect(Token token) {
  const auto life = _life.guard();
  // Ends a connect or reconnect that is still waiting. _isConnecting is cleared along with it so
  // that readings during the stop are announced again.
  _run.cancel();
  _isConnecting = false;
  _updateState(VpnConnectionState::disconnecting, token.id());
  _emitEvent(QStringLiteral("disconnecting"), QStringLiteral("Stopping V2Ray"));
  std::optional<QString> failure;
  try {
    co_await _stopClient(token.id());
  } catch (...) {
    failure = failure::textOf(std::current_exception());
  }
  // The service was destroyed during the stop: its members must not be used, and the caller gets a
  // normal end even if the stop failed.
  if (!life) {
    co_return;
  }
  if (failure) {
    app::Logger::error(QStringLiteral("WindowsVpnService: disconnect failed"), *failure);
    _lastError = failure;
    _updateState(VpnConnectionState::error, token.id());
    _emitEvent(QStringLiteral("error"), QStringLiteral("Failed to disconnect: ") + *failure);
    throw VpnException(QStringLiteral("Failed to disconnect: ") + *failure, QStringLiteral("DISCONNECT_FAILED"));
  }
  // The client's zero reading may already have announced disconnected. This report follows
  // regardless, so listeners must accept it twice.
  _updateState(VpnConnectionState::disconnected, token.id());
  _emitEvent(QStringLiteral("stopped"), QStringLiteral("V2Ray stopped"));
}

QCoro::Task<> WindowsVpnService::reconnect(Token token) {
  _run.cancel();
  _isConnecting = false;
  _updateState(VpnConnectionState::reconnecting, token.id());
  _emitEvent(QStringLiteral("reconnecting"), QStringLiteral("Reconnecting to VPN"));
  if (!_lastConfig) {
    const QString message = QStringLiteral("No previous config to reconnect with");
    _lastError = message;
    _updateState(VpnConnectionState::error, token.id());
    _emitEvent(QStringLiteral("error"), message);
    throw VpnException(message, QStringLiteral("NO_CONFIG"));
  }
  const VpnConfig config = *_lastConfig;
  // A disconnect during the stop or the pause cancels the reconnect like a connect.
  const auto run = _beginRun(token);
  // Taken out of the service now, because it may be gone once the stop returns and the pause below
  // must not need a member.
  const auto delay = _settings.reconnectDelay;
  auto& clock = _clock;
  try {
    co_await _stopClient(token.id());
  } catch (...) {
    failure::ignore(QStringLiteral("Stopping the tunnel before a reconnect"));
  }
  co_await run.sleep(delay, clock);
  if (run.isCancelled()) {
    throw cancelledConnect();
  }
  // connect begins its own run from the same token and cancels this one, which has done its part.
  co_await connect(config, token);
}

QCoro::Task<bool> WindowsVpnService::requestVpnPermission() { co_return true; }

QCoro::Task<VpnConnectionState> WindowsVpnService::queryNativeStatus() { co_return _currentState; }

void WindowsVpnService::dispose() {
  if (_disposed) {
    return;
  }
  _run.cancel();
  async::detach(_client->stopV2Ray(), QStringLiteral("Stopping the tunnel on dispose"));
  // Set after the stop has begun but before the streams close, so a reading that arrives later is
  // dropped instead of being added to a closed stream.
  _disposed = true;
  _stateController.close();
  _statsController.close();
  _eventController.close();
}

}  // namespace zelk::vpn
