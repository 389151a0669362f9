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

// Thrown inside a connect that a disconnect (or the service's end) cancelled.
struct Cancelled {};

bool isEarlyFailure(const QString& code) {
  return code == QLatin1String("XRAY_MISSING") || code == QLatin1String("EMPTY_SUBSCRIPTION") ||
         code == QLatin1String("UNKNOWN_CONFIG_FORMAT");
}

const QString kXrayMissing = QStringLiteral("XRAY_MISSING");

}  // namespace

WindowsVpnService::WindowsVpnService(TunnelClientFactory clientFactory, WindowsVpnServiceSettings settings,
                                     time::Clock& clock, app::DebugLogService& debugLog)
    : _settings(std::move(settings)), _clock(clock), _debugLog(debugLog) {
  if (!_settings.executableDirectory) {
    _settings.executableDirectory = [] { return v2ray::geResPath(); };
  }
  _client = clientFactory([this](const QString& text) { _onV2rayLog(text); },
                          [this](const v2ray::V2rayStatus& reading) { _onV2rayStatus(reading); });
}

WindowsVpnService::~WindowsVpnService() {
  _life.end();
  _disposed = true;
  _cancelAttempt();
}

void WindowsVpnService::_onV2rayLog(const QString& text) {
  const QString line = text.trimmed();
  if (line.isEmpty()) {
    return;
  }
  _log(QStringLiteral("[xray] ") + line);
  const QString lower = line.toLower();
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
  if (_quietStops > 0) {
    return;
  }
  const bool up = reading.state == v2ray::ConnectionState::connected;
  if (_isConnecting) {
    _currentState = up ? VpnConnectionState::connected : VpnConnectionState::connecting;
    return;
  }
  const auto next = up ? VpnConnectionState::connected : VpnConnectionState::disconnected;
  if (next != _currentState) {
    _updateState(next);
  }
}

void WindowsVpnService::_updateState(VpnConnectionState state) {
  _currentState = state;
  _stateController.add(state);
}

void WindowsVpnService::_emitEvent(const QString& type, const QString& message) {
  _eventController.add(VpnConnectionEvent{type, message});
}

std::shared_ptr<ConnectAttempt> WindowsVpnService::_beginAttempt() {
  _cancelAttempt();
  _attempt = std::make_shared<ConnectAttempt>();
  return _attempt;
}

void WindowsVpnService::_cancelAttempt() {
  if (_attempt) {
    _attempt->cancel();
    _attempt.reset();
  }
}

QCoro::Task<> WindowsVpnService::connect(VpnConfig config) {
  const auto life = _life.guard();
  const auto attempt = _beginAttempt();
  _lastError.reset();
  _isConnecting = true;
  _currentState = VpnConnectionState::connecting;
  _emitEvent(QStringLiteral("connecting"), QStringLiteral("Preparing V2Ray connection"));

  bool started = false;
  std::exception_ptr failure;
  try {
    const auto directory = co_await _settings.executableDirectory();
    if (attempt->isCancelled()) {
      throw Cancelled{};
    }
    const QString dir = directory.value_or(QString());
    _log(QStringLiteral("Exe dir: ") + dir);
    const QString program = v2ray::programFileName(QStringLiteral("xray"));
    const QString xray = dir.isEmpty() ? program : v2ray::joinPath(dir, program);
    // Without a directory nothing is looked up relative to the working directory.
    if (dir.isEmpty() || !QFileInfo(xray).isFile()) {
      throw VpnException(QStringLiteral("xray.exe NOT FOUND at ") + xray, kXrayMissing);
    }
    _log(QStringLiteral("xray.exe found"));

    const QString document = co_await _buildConfigJson(config, attempt);
    if (attempt->isCancelled()) {
      throw Cancelled{};
    }
    _log(QStringLiteral("Config JSON built (%1 bytes)").arg(document.size()));

    started = true;
    co_await _client->startV2Ray(document);
    if (attempt->isCancelled()) {
      throw Cancelled{};
    }
    _log(QStringLiteral("startV2Ray() returned (TUN mode) — waiting for xray API on :10085..."));

    const auto outcome = co_await _waitUntilConnected(attempt);
    if (outcome == WaitOutcome::cancelled || attempt->isCancelled()) {
      throw Cancelled{};
    }
    if (outcome == WaitOutcome::ended) {
      // Not a time-out: the program said why it went.
      throw std::runtime_error(
          _client->endedProgram().value_or(QStringLiteral("a tunnel program ended")).toStdString());
    }
    if (outcome == WaitOutcome::connected) {
      _isConnecting = false;
      _lastConfig = config;
      _log(QStringLiteral("Connected!"));
      _updateState(VpnConnectionState::connected);
      _emitEvent(QStringLiteral("started"), QStringLiteral("V2Ray connected"));
      co_return;
    }
  } catch (...) {
    failure = std::current_exception();
  }

  if (!life) {
    // The service is gone; its client went with it.
    throw VpnException(QStringLiteral("Connect cancelled"), QStringLiteral("CONNECT_CANCELLED"));
  }
  if (attempt->isCancelled()) {
    // A disconnect took over: it announces its own states. What this attempt may have
    // started after the disconnect's stop is stopped as well, unless a newer connect owns
    // the client by now (its start replaces whatever runs).
    if (started && !_attempt) {
      co_await _stopQuietly();
    }
    throw VpnException(QStringLiteral("Connect cancelled by a disconnect"), QStringLiteral("CONNECT_CANCELLED"));
  }
  _isConnecting = false;

  if (!failure) {
    // The wait ended without a connected reading.
    _isConnecting = true;
    co_await _stopQuietly();
    if (!life || attempt->isCancelled()) {
      // A disconnect during this stop announces its own states.
      throw VpnException(QStringLiteral("Connect cancelled"), QStringLiteral("CONNECT_CANCELLED"));
    }
    _isConnecting = false;
    _log(QStringLiteral("TIMEOUT — xray did not respond. Last error: ") + _lastError.value_or(QStringLiteral("null")));
    _updateState(VpnConnectionState::error);
    throw VpnException(QStringLiteral("VPN timed out. Last xray error: ") + _lastError.value_or(QStringLiteral("none")),
                       QStringLiteral("CONNECTION_TIMEOUT"));
  }

  try {
    std::rethrow_exception(failure);
  } catch (const VpnException& e) {
    if (isEarlyFailure(e.code)) {
      // Nothing of this attempt was started: the service reads as disconnected again,
      // without an announcement.
      _currentState = VpnConnectionState::disconnected;
    }
    throw;
  } catch (...) {
  }

  const QString error = failure::messageOf(failure);
  if (started) {
    // The programs may be half up: nothing of this attempt keeps running.
    co_await _stopQuietly();
    if (!life || attempt->isCancelled()) {
      throw VpnException(QStringLiteral("Connect cancelled"), QStringLiteral("CONNECT_CANCELLED"));
    }
  }
  _lastError = error;
  _log(QStringLiteral("EXCEPTION: ") + error);
  _updateState(VpnConnectionState::error);
  _emitEvent(QStringLiteral("error"), QStringLiteral("Failed to connect: ") + error);
  app::Logger::error(QStringLiteral("WindowsVpnService: connect failed"), error);
  throw VpnException(QStringLiteral("Failed to connect: ") + error, QStringLiteral("CONNECT_FAILED"));
}

QCoro::Task<WindowsVpnService::WaitOutcome> WindowsVpnService::_waitUntilConnected(
    std::shared_ptr<ConnectAttempt> attempt) {
  const auto life = _life.guard();
  auto& clock = _clock;
  const auto deadline = clock.elapsed() + _settings.connectDeadline;
  co_await ConnectAttempt::pause(attempt, _settings.firstCheckDelay, clock);
  for (int i = 0; clock.elapsed() < deadline; ++i) {
    if (attempt->isCancelled() || !life) {
      co_return WaitOutcome::cancelled;
    }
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
    co_await ConnectAttempt::pause(attempt, _settings.checkInterval, clock);
  }
  if (attempt->isCancelled() || !life) {
    co_return WaitOutcome::cancelled;
  }
  _log(QStringLiteral("Timed out after 30s"));
  co_return WaitOutcome::failed;
}

QCoro::Task<QString> WindowsVpnService::_buildConfigJson(VpnConfig config, std::shared_ptr<ConnectAttempt> attempt) {
  const QString raw = config.rawConfig.value_or(QString()).trimmed();
  if (!raw.isEmpty()) {
    co_return co_await _buildFromRawConfig(raw, attempt);
  }
  _log(QStringLiteral("Protocol: VLESS+Reality"));
  const auto settings = VlessRealityConfig::fromJson(config.vlessReality);
  const QString link = VlessUriBuilder::build(settings);
  _log(QStringLiteral("VLESS URI: ") + LinkRedaction::schemeAndHostPort(link) + QStringLiteral("..."));
  v2ray::V2rayParser parser;
  parser.parseNow(link);
  co_return parser.json();
}

QCoro::Task<QString> WindowsVpnService::_buildFromRawConfig(QString raw, std::shared_ptr<ConnectAttempt> attempt) {
  const auto life = _life.guard();
  _log(QStringLiteral("Raw config: ") + LinkRedaction::schemeAndHostPort(raw));
  QString link;
  if (V2raySubscriptionParser::isSubscriptionUrl(raw)) {
    _log(QStringLiteral("Fetching subscription URL..."));
    const auto links = co_await V2raySubscriptionParser::fetchAndParse(raw, _settings.subscription);
    if (attempt->isCancelled() || !life) {
      throw Cancelled{};
    }
    if (links.isEmpty()) {
      throw VpnException(QStringLiteral("No proxy links found in subscription"), QStringLiteral("EMPTY_SUBSCRIPTION"));
    }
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

QCoro::Task<> WindowsVpnService::_stopQuietly() {
  const auto life = _life.guard();
  ++_quietStops;
  try {
    co_await _client->stopV2Ray();
  } catch (...) {
    failure::ignore(QStringLiteral("Stopping the tunnel quietly"));
  }
  if (life) {
    --_quietStops;
  }
}

QCoro::Task<> WindowsVpnService::disconnect() {
  const auto life = _life.guard();
  _cancelAttempt();
  _isConnecting = false;
  _updateState(VpnConnectionState::disconnecting);
  _emitEvent(QStringLiteral("disconnecting"), QStringLiteral("Stopping V2Ray"));
  std::optional<QString> failure;
  try {
    co_await _client->stopV2Ray();
  } catch (...) {
    failure = failure::textOf(std::current_exception());
  }
  if (!life) {
    co_return;
  }
  if (failure) {
    app::Logger::error(QStringLiteral("WindowsVpnService: disconnect failed"), *failure);
    _lastError = failure;
    _updateState(VpnConnectionState::error);
    _emitEvent(QStringLiteral("error"), QStringLiteral("Failed to disconnect: ") + *failure);
    throw VpnException(QStringLiteral("Failed to disconnect: ") + *failure, QStringLiteral("DISCONNECT_FAILED"));
  }
  _updateState(VpnConnectionState::disconnected);
  _emitEvent(QStringLiteral("stopped"), QStringLiteral("V2Ray stopped"));
}

QCoro::Task<> WindowsVpnService::reconnect() {
  const auto life = _life.guard();
  _cancelAttempt();
  _isConnecting = false;
  _updateState(VpnConnectionState::reconnecting);
  _emitEvent(QStringLiteral("reconnecting"), QStringLiteral("Reconnecting to VPN"));
  if (!_lastConfig) {
    const QString message = QStringLiteral("No previous config to reconnect with");
    _lastError = message;
    _updateState(VpnConnectionState::error);
    _emitEvent(QStringLiteral("error"), message);
    throw VpnException(message, QStringLiteral("NO_CONFIG"));
  }
  const VpnConfig config = *_lastConfig;
  // A disconnect during the stop or the pause cancels the reconnect like a connect.
  const auto attempt = _beginAttempt();
  try {
    co_await _client->stopV2Ray();
  } catch (...) {
    failure::ignore(QStringLiteral("Stopping the tunnel before a reconnect"));
  }
  if (!attempt->isCancelled()) {
    co_await ConnectAttempt::pause(attempt, _settings.reconnectDelay, _clock);
  }
  if (!life || attempt->isCancelled()) {
    throw VpnException(QStringLiteral("Reconnect cancelled by a disconnect"), QStringLiteral("CONNECT_CANCELLED"));
  }
  co_await connect(config);
}

QCoro::Task<bool> WindowsVpnService::requestVpnPermission() { co_return true; }

QCoro::Task<VpnConnectionState> WindowsVpnService::queryNativeStatus() { co_return _currentState; }

void WindowsVpnService::dispose() {
  if (_disposed) {
    return;
  }
  _cancelAttempt();
  async::detach(_client->stopV2Ray(), QStringLiteral("Stopping the tunnel on dispose"));
  _disposed = true;
  _stateController.close();
  _statsController.close();
  _eventController.close();
}

}  // namespace zelk::vpn
