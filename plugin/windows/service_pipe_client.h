#pragma once

#include "foundation/pipe/pipe_transport.h"
#include "plugin/windows/request_records.h"

#include <memory>
#include <string>

namespace zelk::plugin {

// The only way to the outside VPN service: one pipe connection per command,
// one compact JSON request, one JSON reply. Keeps no state between calls and
// may be used from several threads at once. Every function writes `error` only
// on the failures it documents and leaves it unchanged otherwise.
class ServicePipeClient {
 public:
  explicit ServicePipeClient(std::shared_ptr<pipe::PipeTransport> transport);

  // The process's client, on the platform's pipe with settings from the environment.
  [[nodiscard]] static ServicePipeClient& Default();

  [[nodiscard]] bool SendCommand(const std::string& request, std::string& reply, std::string& error) const;
  // A bare open and close; a busy service counts as not running.
  [[nodiscard]] bool IsServiceRunning() const;
  [[nodiscard]] pipe::ProbeResult Probe() const;

  [[nodiscard]] bool Connect(const ServiceConnectRequest& request, std::string& error) const;
  [[nodiscard]] bool Disconnect(std::string& error) const;
  // The service's status text; "error" when the exchange failed, "disconnected"
  // when the service answered a failure or an unreadable reply.
  [[nodiscard]] std::string GetStatus(std::string& error) const;
  // `enabled` is written only when the service's answer could be read.
  [[nodiscard]] bool GetKillSwitchStatus(bool& enabled, std::string& error) const;
  [[nodiscard]] bool SetKillSwitch(const KillSwitchSettings& settings, std::string& error) const;
  [[nodiscard]] bool StartRelayProxy(const RelayStartRequest& request, std::string& error) const;
  [[nodiscard]] bool StopRelayProxy(std::string& error) const;
  // `running` is false on every outcome but a readable success.
  [[nodiscard]] bool IsRelayProxyRunning(bool& running, std::string& error) const;

 private:
  std::shared_ptr<pipe::PipeTransport> _transport;
};

}  // namespace zelk::plugin
