/*
 * Routes method calls from the application to the VPN runtime, the relay proxy manager and the
 * service pipe, and sends back their results. Long operations go through _startWorker(), which
 * gives each a thread and refuses a second one while its busy flag is held; VPN and relay
 * operations have separate flags. Short commands go through _inOrder(), which queues them on one
 * lane so they run in arrival order. Both turn an operation's Outcome into the reply with
 * answer(). The operations capture this, so the dispatcher must outlive them.
 */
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
constexpr const char* kKillSwitchFailed = "KILL_SWITCH_FAILED";

// std::thread throws std::system_error when no thread can be created; returning false lets the
// caller recover.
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

using Outcome = MethodDispatcher::Outcome;

// Takes just the text, so it also fits as the failure handler passed to _inOrder().
Outcome killSwitchFailed(const std::string& text) { return Outcome::failure(kKillSwitchFailed, text); }

// Busy counts as running and installed, with its own code and message; Failed is reported the same
// way as NotRunning.
Outcome serviceStatus(pipe::ProbeResult probe) {
  switch (probe) {
    case pipe::ProbeResult::Running:
      return Outcome::success(
          EncodableMap{{"running", true}, {"installed", true}, {"status_code", "RUNNING"}, {"message", ""}});
    case pipe::ProbeResult::Busy:
      return Outcome::success(EncodableMap{
          {"running", true}, {"installed", true}, {"status_code", "BUSY"}, {"message", pipe::texts::kBusy}});
    case pipe::ProbeResult::NotRunning:
    case pipe::ProbeResult::Failed:
      break;
  }
  return Outcome::success(EncodableMap{
      {"running", false}, {"installed", false}, {"status_code", "NOT_RUNNING"}, {"message", pipe::texts::kNotRunning}});
}

// Sends the outcome; a reply the channel cannot carry is answered by the reply's own fallback.
void answer(MethodReply& reply, const MethodDispatcher::Outcome& outcome) {
  // Runs at the end of worker and lane bodies, where an escaping exception would end the process
  // on a detached thread.
  try {
    if (outcome.ok) {
      reply.Success(outcome.value);
    } else {
      reply.Error(outcome.code, outcome.message);
    }
  } catch (...) {
  }
}

}  // namespace

// An empty startThread selects startDetached(). _lane is built from the _startThread member, not
// from the moved parameter, so that member must be declared before _lane.
MethodDispatcher::MethodDispatcher(VpnRuntime& runtime, RelayProxyManager& relay, const ServicePipeClient& pipe,
                                   std::function<std::string()> executablePath, ThreadStarter startThread)
    : _runtime(runtime),
      _relay(relay),
      _pipe(pipe),
      _executablePath(std::move(executablePath)),
      _startThread(startThread ? std::move(startThread) : ThreadStarter(startDetached)),
      _lane(_startThread) {}

// Takes ownership of the reply and either answers at once or hands it to a worker or the lane,
// which may answer later from another thread.
void MethodDispatcher::HandleMethodCall(const std::string& method, const EncodableValue& arguments,
                                        std::unique_ptr<MethodReply> reply) {
  if (method == "requestPermission") {
    reply->Success(true);
  } else if (method == "connect") {
    _connect(arguments, std::move(reply));
  } else if (method == "disconnect") {
    // Shares its flag with connect and disconnectWithoutBlockMode, so only one of these three runs
    // at a time.
    _startWorker(_vpnOperationInProgress, kVpnBusy, "DISCONNECT_EXCEPTION", "Unknown error during disconnect",
                 std::move(reply), [this] { return _disconnect(); });
  } else if (method == "getStatus") {
    // An exception is reported as the status "error" inside a normal reply, not as a channel
    // error.
    _inOrder(
        std::move(reply),
        [this] {
          return Outcome::success(EncodableMap{{"status", _runtime.GetServiceStatusText()}});
        },
        [](const std::string&) {
          return Outcome::success(EncodableMap{{"status", "error"}});
        });
  } else if (method == "getActiveConnectionInfo") {
    _getActiveConnectionInfo(*reply);
  } else if (method == "stopBlockMode") {
    // Goes through the lane, so it cannot overtake a setKillSwitch that was posted earlier.
    _inOrder(
        std::move(reply),
        [this] {
          std::string error;
          return _pipe.SetKillSwitch(blockModeOff(), error) ? Outcome::success(true) : killSwitchFailed(error);
        },
        killSwitchFailed);
  } else if (method == "disconnectWithoutBlockMode") {
    _startWorker(_vpnOperationInProgress, kVpnBusy, "DISCONNECT_EXCEPTION", "Unknown error during disconnect",
                 std::move(reply), [this] {
                   // A refusal to turn block mode off is ignored, so the disconnect still goes
                   // ahead.
                   std::string ignored;
                   (void)_pipe.SetKillSwitch(blockModeOff(), ignored);
                   return _disconnect();
                 });
  } else if (method == "setKillSwitch") {
    // Read on the lane too, so a refused call keeps its place among the others.
    _inOrder(
        std::move(reply), [this, arguments] { return _setKillSwitch(arguments); }, killSwitchFailed);
  } else if (method == "getKillSwitchStatus") {
    _inOrder(
        std::move(reply),
        [this] {
          // Starts as false and the call's result is ignored, so the application gets a bool here
          // and not an error.
          bool enabled = false;
          std::string ignored;
          (void)_pipe.GetKillSwitchStatus(enabled, ignored);
          return Outcome::success(enabled);
        },
        [](const std::string&) { return Outcome::success(false); });
  } else if (method == "startRelayProxy") {
    _startRelayProxy(arguments, std::move(reply));
  } else if (method == "stopRelayProxy") {
    _startWorker(_relayOperationInProgress, kRelayBusy, "RELAY_STOP_EXCEPTION", "Unknown error during relay proxy stop",
                 std::move(reply), [this] {
                   _relay.Stop();
                   return Outcome::success(true);
                 });
  } else if (method == "isRelayProxyRunning") {
    _inOrder(
        std::move(reply), [this] { return Outcome::success(_relay.IsRunning()); },
        [](const std::string&) { return Outcome::success(false); });
  } else if (method == "checkServiceStatus") {
    _inOrder(
        std::move(reply), [this] { return _checkServiceStatus(); },
        [](const std::string&) { return serviceStatus(pipe::ProbeResult::Failed); });
  } else {
    reply->NotImplemented();
  }
}

// Checks the arguments on the calling thread, so a bad request is refused without taking the VPN
// flag. The password is checked before the host: a config lacking both is answered with
// UNSUPPORTED, not with INVALID_ARGS.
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
  // The reads below whose result is discarded are optional: a field that is missing or not a text
  // keeps its initial value. Of these, only the host is checked afterwards.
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
  // Matters only with use_tor. It stays at 8443 when the hysteria2_tor map, or the port in it, is
  // missing.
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
  // With use_tor the port comes from the Tor settings, while the password falls back to
  // h2_password when they give none. With h2_port 443, use_tor set and no hysteria2_tor map, the
  // result is port 8443 with h2_password.
  connect.port = useTor ? torPort : port;
  connect.password = useTor && !torPassword.empty() ? torPassword : password;
  // Set only when given, so an absent or empty obfs_password leaves the field at its default.
  if (!obfsPassword.empty()) {
    connect.obfs_password = obfsPassword;
  }
  connect.use_tor = useTor;
  connect.speed_mbps = speed;
  metadata.use_tor = useTor;

  // The configuration and metadata are copied into the operation, as these locals may be gone
  // before the worker uses them.
  _startWorker(_vpnOperationInProgress, kVpnBusy, "CONNECT_EXCEPTION", "Unknown error during connect", std::move(reply),
               [this, connect, metadata] {
                 std::string error;
                 if (_runtime.Connect(connect, metadata, error)) {
                   return Outcome::success(true);
                 }
                 // A connection the runtime refuses ends here with its own text; CONNECT_EXCEPTION
                 // is for a throw or a thread that did not start.
                 return Outcome::failure("CONNECT_FAILED", error);
               });
}

MethodDispatcher::Outcome MethodDispatcher::_setKillSwitch(const EncodableValue& arguments) const {
  const auto* args = arguments.getIf<EncodableMap>();
  if (args == nullptr) {
    return Outcome::failure("INVALID_ARGS", "setKillSwitch requires map");
  }
  KillSwitchSettings settings;
  settings.enabled = GetBoolArg(*args, "enabled", false);
  settings.allow_lan = GetBoolArg(*args, "allow_lan", true);
  if (const auto* allowlist = GetMapArg(*args, "allowlist")) {
    // The result is ignored: a list with an element that is not a text still contributes the texts
    // before it.
    GetStringListArg(*allowlist, "domains", settings.allowlist);
  }
  // The application itself stays reachable while everything else is blocked.
  if (const std::string executable = _executablePath(); !executable.empty()) {
    settings.permitted_apps = {executable};
  }
  std::string error;
  return _pipe.SetKillSwitch(settings, error) ? Outcome::success(true) : killSwitchFailed(error);
}

// Only the map itself is required: missing texts keep their initial value, and the ports default
// to 443 and 10808.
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
                 // A relay that did not start still gives a successful reply, with success false
                 // and the reason under "error". RELAY_PROXY_EXCEPTION is for a throw or a thread
                 // that did not start.
                 EncodableMap answer{{"success", started}};
                 if (!started) {
                   answer[EncodableValue("error")] = error;
                 }
                 return Outcome::success(answer);
               });
}

void MethodDispatcher::_getActiveConnectionInfo(MethodReply& reply) const {
  // One snapshot feeds the whole reply, so the state check and the fields below belong together.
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

MethodDispatcher::Outcome MethodDispatcher::_checkServiceStatus() const {
  // Asks the pipe rather than assuming: callers decide on this whether to connect.
  return serviceStatus(_pipe.Probe());
}

// Used by both disconnect methods. A failure has the same code as an exception, and an empty error
// text is replaced so that the caller gets a reason.
MethodDispatcher::Outcome MethodDispatcher::_disconnect() {
  std::string error;
  if (_runtime.Disconnect(error)) {
    return Outcome::success({});
  }
  return Outcome::failure("DISCONNECT_EXCEPTION", error.empty() ? "VPN service did not confirm the disconnect" : error);
}

// Runs one operation on its own thread under a busy flag. exchange(true) tests and takes the flag
// in one step, so of two simultaneous requests only one gets through. The flag is captured by
// reference and the code and text as plain pointers, so the flag must outlive the thread and the
// strings need static lifetime, as the literals passed in this file have.
void MethodDispatcher::_startWorker(std::atomic<bool>& flag, const char* busyMessage, const char* exceptionCode,
                                    const char* fixedText, std::unique_ptr<MethodReply> reply, Operation operation) {
  if (flag.exchange(true)) {
    reply->Error("OPERATION_IN_PROGRESS", busyMessage);
    return;
  }
  // std::function needs a copyable callable, so the reply becomes shared; this also keeps it at
  // hand below when no thread starts.
  std::shared_ptr<MethodReply> shared = std::move(reply);
  auto body = [&flag, shared, exceptionCode, fixedText, operation = std::move(operation)] {
    Outcome outcome;
    try {
      outcome = operation();
    } catch (const std::exception& failure) {
      outcome = Outcome::failure(exceptionCode, failure.what());
    } catch (...) {
      outcome = Outcome::failure(exceptionCode, fixedText);
    }
    // Free the slot first, so a request sent as soon as this reply arrives is accepted.
    flag.exchange(false);
    answer(*shared, outcome);
  };
  // A starter that returns false must not have run the body, or the reply would be answered twice.
  if (!_startThread(std::move(body))) {
    flag.exchange(false);
    shared->Error(exceptionCode, "Could not start a worker thread");
  }
}

// Has no busy flag: calls wait their turn on the lane instead of being refused. The failed handler
// picks the reply for an exception, so each method can answer in its own form, such as a plain
// false. Exceptions from the operation are caught here because a lane job must not throw.
void MethodDispatcher::_inOrder(std::unique_ptr<MethodReply> reply, Operation operation, Failure failed) {
  std::shared_ptr<MethodReply> shared = std::move(reply);
  _lane.Post([shared, operation = std::move(operation), failed = std::move(failed)] {
    Outcome outcome;
    try {
      outcome = operation();
    } catch (const std::exception& failure) {
      outcome = failed(failure.what());
    } catch (...) {
      outcome = failed("Unknown error");
    }
    answer(*shared, outcome);
  });
}

}  // namespace zelk::plugin
