#include "plugin/windows/method_dispatcher.h"

#include "plugin/windows/method_arguments.h"

#include <exception>
#include <system_error>
#include <thread>

namespace zelk::plugin {

using channels::EncodableMap;
using channels::EncodableValue;

namespace {

constexpr const char* kVpnBusy = "Another VPN operation is in progress";
constexpr const char* kRelayBusy = "Another relay proxy operation is in progress";

bool startDetached(std::function<void()> body) {
  try {
    std::thread(std::move(body)).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

// Block mode off, the local network allowed, nothing else.
KillSwitchSettings blockModeOff() { return KillSwitchSettings{false, true, {}, {}}; }

}  // namespace

MethodDispatcher::MethodDispatcher(VpnRuntime& runtime, RelayProxyManager& relay, const ServicePipeClient& pipe,
                                   std::function<std::string()> executablePath, ThreadStarter startThread)
    : _runtime(runtime),
      _relay(relay),
      _pipe(pipe),
      _executablePath(std::move(executablePath)),
      _startThread(startThread ? std::move(startThread) : ThreadStarter(startDetached)) {}

void MethodDispatcher::HandleMethodCall(const std::string& method, const EncodableValue& arguments,
                                        std::unique_ptr<MethodReply> reply) {
  if (method == "requestPermission") {
    reply->Success(true);
  } else if (method == "connect") {
    _connect(arguments, std::move(reply));
  } else if (method == "disconnect") {
    _startWorker(_vpnOperationInProgress, kVpnBusy, "DISCONNECT_EXCEPTION", "Unknown error during disconnect",
                 std::move(reply), [this] { return _disconnect(); });
  } else if (method == "getStatus") {
    reply->Success(EncodableMap{{"status", _runtime.GetServiceStatusText()}});
  } else if (method == "getActiveConnectionInfo") {
    _getActiveConnectionInfo(*reply);
  } else if (method == "stopBlockMode") {
    std::string error;
    if (_pipe.SetKillSwitch(blockModeOff(), error)) {
      reply->Success(true);
    } else {
      reply->Error("KILL_SWITCH_FAILED", error);
    }
  } else if (method == "disconnectWithoutBlockMode") {
    _startWorker(_vpnOperationInProgress, kVpnBusy, "DISCONNECT_EXCEPTION", "Unknown error during disconnect",
                 std::move(reply), [this] {
                   std::string ignored;
                   (void)_pipe.SetKillSwitch(blockModeOff(), ignored);
                   return _disconnect();
                 });
  } else if (method == "setKillSwitch") {
    _setKillSwitch(arguments, *reply);
  } else if (method == "getKillSwitchStatus") {
    bool enabled = false;
    std::string ignored;
    (void)_pipe.GetKillSwitchStatus(enabled, ignored);
    reply->Success(enabled);
  } else if (method == "startRelayProxy") {
    _startRelayProxy(arguments, std::move(reply));
  } else if (method == "stopRelayProxy") {
    _startWorker(_relayOperationInProgress, kRelayBusy, "RELAY_STOP_EXCEPTION", "Unknown error during relay proxy stop",
                 std::move(reply), [this] {
                   _relay.Stop();
                   return Outcome{true, true, {}, {}};
                 });
  } else if (method == "isRelayProxyRunning") {
    reply->Success(_relay.IsRunning());
  } else if (method == "checkServiceStatus") {
    _checkServiceStatus(*reply);
  } else {
    reply->NotImplemented();
  }
}

void MethodDispatcher::_connect(const EncodableValue& arguments, std::unique_ptr<MethodReply> reply) {
  const auto* args = arguments.getIf<EncodableMap>();
  if (args == nullptr) {
    reply->Error("INVALID_ARGS", "connect requires map");
    return;
  }
  const auto* config = GetMapArg(*args, "config");
  if (config == nullptr) {
    reply->Error("INVALID_ARGS", "missing config");
    return;
  }
  std::string password;
  if (!GetStringArg(*config, "h2_password", password) || password.empty()) {
    reply->Error("UNSUPPORTED", "Only Hysteria2 connections are supported");
    return;
  }
  std::string host;
  std::string obfsPassword;
  ConnectionMetadata metadata;
  (void)GetStringArg(*config, "host", host);
  (void)GetStringArg(*config, "obfs_password", obfsPassword);
  (void)GetStringArg(*config, "server_id", metadata.server_id);
  (void)GetStringArg(*config, "session_id", metadata.session_id);
  (void)GetStringArg(*config, "access_code", metadata.access_code);
  (void)GetStringArg(*config, "server_country", metadata.server_country);
  (void)GetStringArg(*config, "server_city", metadata.server_city);
  (void)GetStringArg(*config, "server_country_code", metadata.server_country_code);
  metadata.latency_ms = GetIntArg(*config, "server_latency_ms", 0);
  if (host.empty()) {
    reply->Error("INVALID_ARGS", "host required");
    return;
  }
  const std::int32_t port = GetIntArg(*config, "h2_port", 443);
  const bool useTor = GetBoolArg(*config, "use_tor", false);
  const std::int32_t speed = GetIntArg(*config, "h2_speed_mbps", 0);
  std::int32_t torPort = 8443;
  std::string torPassword;
  if (useTor) {
    if (const auto* tor = GetMapArg(*config, "hysteria2_tor")) {
      (void)GetStringArg(*tor, "password", torPassword);
      torPort = GetIntArg(*tor, "port", 8443);
    }
  }

  VpnConnectConfig connect;
  connect.server = host;
  connect.host = host;
  connect.port = useTor ? torPort : port;
  connect.password = useTor && !torPassword.empty() ? torPassword : password;
  if (!obfsPassword.empty()) {
    connect.obfs_password = obfsPassword;
  }
  connect.use_tor = useTor;
  connect.speed_mbps = speed;
  metadata.use_tor = useTor;

  _startWorker(_vpnOperationInProgress, kVpnBusy, "CONNECT_EXCEPTION", "Unknown error during connect", std::move(reply),
               [this, connect, metadata] {
                 std::string error;
                 if (_runtime.Connect(connect, metadata, error)) {
                   return Outcome{true, true, {}, {}};
                 }
                 return Outcome{false, {}, "CONNECT_FAILED", error};
               });
}

void MethodDispatcher::_setKillSwitch(const EncodableValue& arguments, MethodReply& reply) {
  const auto* args = arguments.getIf<EncodableMap>();
  if (args == nullptr) {
    reply.Error("INVALID_ARGS", "setKillSwitch requires map");
    return;
  }
  KillSwitchSettings settings;
  settings.enabled = GetBoolArg(*args, "enabled", false);
  settings.allow_lan = GetBoolArg(*args, "allow_lan", true);
  if (const auto* allowlist = GetMapArg(*args, "allowlist")) {
    GetStringListArg(*allowlist, "domains", settings.allowlist);
  }
  // The application itself stays reachable while everything else is blocked.
  if (const std::string executable = _executablePath(); !executable.empty()) {
    settings.permitted_apps = {executable};
  }
  std::string error;
  if (_pipe.SetKillSwitch(settings, error)) {
    reply.Success(true);
  } else {
    reply.Error("KILL_SWITCH_FAILED", error);
  }
}

void MethodDispatcher::_startRelayProxy(const EncodableValue& arguments, std::unique_ptr<MethodReply> reply) {
  const auto* args = arguments.getIf<EncodableMap>();
  if (args == nullptr) {
    reply->Error("INVALID_ARGS", "startRelayProxy requires map");
    return;
  }
  RelayProxyParams params;
  (void)GetStringArg(*args, "relayDomain", params.relay_domain);
  params.relay_port = GetIntArg(*args, "relayPort", 443);
  (void)GetStringArg(*args, "password", params.password);
  (void)GetStringArg(*args, "obfsPassword", params.obfs_password);
  params.local_port = GetIntArg(*args, "localPort", 10808);
  _startWorker(_relayOperationInProgress, kRelayBusy, "RELAY_PROXY_EXCEPTION", "Unknown error during relay proxy start",
               std::move(reply), [this, params] {
                 std::string error;
                 const bool started = _relay.Start(params, error);
                 EncodableMap answer{{"success", started}};
                 if (!started) {
                   answer[EncodableValue("error")] = error;
                 }
                 return Outcome{true, answer, {}, {}};
               });
}

void MethodDispatcher::_getActiveConnectionInfo(MethodReply& reply) const {
  const VpnStatusInfo info = _runtime.GetStatusInfo();
  if (info.state == RuntimeState::Disconnected) {
    reply.Success({});
    return;
  }
  reply.Success(EncodableMap{
      {"server_id", info.server_id},
      {"session_id", info.session_id},
      {"access_code", info.access_code},
      {"assigned_ip", info.assigned_ip},
      {"server_country", info.server_country},
      {"server_city", info.server_city},
      {"server_country_code", info.server_country_code},
      {"server_ip", info.server_ip},
      {"protocol", "hysteria2"},
      {"status", VpnStateName(info.state)},
      {"use_tor", info.use_tor},
      {"connected_at", info.connected_at},
      {"server_latency_ms", info.latency_ms},
      {"bytes_rx", info.bytes_rx},
      {"bytes_tx", info.bytes_tx},
  });
}

void MethodDispatcher::_checkServiceStatus(MethodReply& reply) const {
  // Asks the pipe rather than assuming: callers decide on this whether to connect.
  switch (_pipe.Probe()) {
    case pipe::ProbeResult::Running:
      reply.Success(EncodableMap{{"running", true}, {"installed", true}, {"status_code", "RUNNING"}, {"message", ""}});
      return;
    case pipe::ProbeResult::Busy:
      reply.Success(EncodableMap{
          {"running", true}, {"installed", true}, {"status_code", "BUSY"}, {"message", pipe::texts::kBusy}});
      return;
    case pipe::ProbeResult::NotRunning:
    case pipe::ProbeResult::Failed:
      reply.Success(EncodableMap{{"running", false},
                                 {"installed", false},
                                 {"status_code", "NOT_RUNNING"},
                                 {"message", pipe::texts::kNotRunning}});
      return;
  }
}

MethodDispatcher::Outcome MethodDispatcher::_disconnect() {
  std::string error;
  if (_runtime.Disconnect(error)) {
    return Outcome{true, {}, {}, {}};
  }
  return Outcome{
      false, {}, "DISCONNECT_EXCEPTION", error.empty() ? "VPN service did not confirm the disconnect" : error};
}

void MethodDispatcher::_startWorker(std::atomic<bool>& flag, const char* busyMessage, const char* exceptionCode,
                                    const char* fixedText, std::unique_ptr<MethodReply> reply, Operation operation) {
  if (flag.exchange(true)) {
    reply->Error("OPERATION_IN_PROGRESS", busyMessage);
    return;
  }
  std::shared_ptr<MethodReply> shared = std::move(reply);
  auto body = [&flag, shared, exceptionCode, fixedText, operation = std::move(operation)] {
    Outcome outcome;
    try {
      outcome = operation();
    } catch (const std::exception& failure) {
      outcome = Outcome{false, {}, exceptionCode, failure.what()};
    } catch (...) {
      outcome = Outcome{false, {}, exceptionCode, fixedText};
    }
    // Free the slot first, so a request sent as soon as this reply arrives is accepted.
    flag.exchange(false);
    try {
      if (outcome.ok) {
        shared->Success(outcome.value);
      } else {
        shared->Error(outcome.code, outcome.message);
      }
    } catch (...) {
      // The channel could not carry the answer; the reply's own fallback tells the caller.
    }
  };
  if (!_startThread(std::move(body))) {
    flag.exchange(false);
    shared->Error(exceptionCode, "Could not start a worker thread");
  }
}

}  // namespace zelk::plugin
