#pragma once

#include "foundation/channels/encodable_value.h"
#include "plugin/windows/command_lane.h"
#include "plugin/windows/method_reply.h"
#include "plugin/windows/relay_proxy_manager.h"
#include "plugin/windows/service_pipe_client.h"
#include "plugin/windows/vpn_runtime.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace zelk::plugin {

// Serves the thirteen methods of "ver.ivedavu/vpn_methods". No method holds the
// calling thread for a pipe exchange: methods without one are answered before
// HandleMethodCall returns; the short pipe commands run one after another on the
// command lane, in the order they came, and each answers once its command has
// ended; connect, the disconnects and the relay start and stop run on a detached
// worker thread each, which answers itself. One VPN operation and one relay
// operation may run at a time; a second of the same group is refused at once.
class MethodDispatcher {
 public:
  // Runs the body on a new detached thread; false when none could be started.
  using ThreadStarter = CommandLane::ThreadStarter;

  MethodDispatcher(VpnRuntime& runtime, RelayProxyManager& relay, const ServicePipeClient& pipe,
                   std::function<std::string()> executablePath, ThreadStarter startThread = {});

  // On the platform thread, one call at a time; returns without waiting for the service.
  void HandleMethodCall(const std::string& method, const channels::EncodableValue& arguments,
                        std::unique_ptr<MethodReply> reply);

  [[nodiscard]] bool vpnOperationInProgress() const { return _vpnOperationInProgress.load(); }
  [[nodiscard]] bool relayOperationInProgress() const { return _relayOperationInProgress.load(); }

  // A method's answer: its success value, or an error with code and message.
  struct Outcome {
    bool ok = true;
    channels::EncodableValue value;
    std::string code;
    std::string message;

    static Outcome success(channels::EncodableValue value) { return {true, std::move(value), {}, {}}; }
    static Outcome failure(std::string code, std::string message) {
      return {false, {}, std::move(code), std::move(message)};
    }
  };

 private:
  using Operation = std::function<Outcome()>;
  // The answer when the operation threw, from the exception's text.
  using Failure = std::function<Outcome(const std::string& text)>;

  void _connect(const channels::EncodableValue& arguments, std::unique_ptr<MethodReply> reply);
  [[nodiscard]] Outcome _setKillSwitch(const channels::EncodableValue& arguments) const;
  void _startRelayProxy(const channels::EncodableValue& arguments, std::unique_ptr<MethodReply> reply);
  void _getActiveConnectionInfo(MethodReply& reply) const;
  [[nodiscard]] Outcome _checkServiceStatus() const;

  // Runs `operation` on the command lane after every short command that came before it,
  // and answers with its outcome.
  void _inOrder(std::unique_ptr<MethodReply> reply, Operation operation, Failure failed);

  // Takes the flag's operation slot and runs `operation` on a worker, or
  // refuses with OPERATION_IN_PROGRESS and `busyMessage`.
  void _startWorker(std::atomic<bool>& flag, const char* busyMessage, const char* exceptionCode, const char* fixedText,
                    std::unique_ptr<MethodReply> reply, Operation operation);

  [[nodiscard]] Outcome _disconnect();

  VpnRuntime& _runtime;
  RelayProxyManager& _relay;
  const ServicePipeClient& _pipe;
  std::function<std::string()> _executablePath;
  ThreadStarter _startThread;
  CommandLane _lane;
  std::atomic<bool> _vpnOperationInProgress{false};
  std::atomic<bool> _relayOperationInProgress{false};
};

}  // namespace zelk::plugin
