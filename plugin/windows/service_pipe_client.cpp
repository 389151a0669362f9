#include "plugin/windows/service_pipe_client.h"

#include <nlohmann/json.hpp>

#include <optional>

namespace zelk::plugin {

namespace {

using nlohmann::json;

// Keys sorted at every level and UTF-8 kept as it is: the service reads the
// compact form byte for byte.
std::optional<std::string> serialise(const json& request, std::string& error) {
  try {
    return request.dump();
  } catch (const json::exception& failure) {
    // A text that is not UTF-8 cannot go on the wire; say so instead of
    // throwing through the channel.
    error = std::string("Invalid request: ") + failure.what();
    return std::nullopt;
  }
}

// Sends the request and parses the reply. nullopt with `error` set when the
// exchange failed; a reply that is not JSON throws json::exception.
std::optional<json> exchange(const ServicePipeClient& client, const json& request, std::string& error) {
  const auto text = serialise(request, error);
  if (!text) {
    return std::nullopt;
  }
  std::string reply;
  if (!client.SendCommand(*text, reply, error)) {
    return std::nullopt;
  }
  return json::parse(reply);
}

// The reply's "success", with the strict reads of every reply: a reply that is
// not an object, or a "success" of another type, throws.
bool succeeded(const json& reply) { return reply.value("success", false); }

bool commandWithErrorText(const ServicePipeClient& client, const json& request, std::string& error) {
  try {
    const auto reply = exchange(client, request, error);
    if (!reply) {
      return false;
    }
    if (succeeded(*reply)) {
      return true;
    }
    error = reply->value("error", std::string("Unknown error"));
    return false;
  } catch (const json::exception& failure) {
    error = std::string("Invalid response: ") + failure.what();
    return false;
  }
}

bool commandWithSuccessOnly(const ServicePipeClient& client, const json& request, std::string& error) {
  try {
    const auto reply = exchange(client, request, error);
    return reply && succeeded(*reply);
  } catch (const json::exception&) {
    return false;
  }
}

// "data" must be an object wherever something is read inside it.
const json& dataOf(const json& reply) {
  const json& data = reply.at("data");
  if (!data.is_object()) {
    throw json::type_error::create(302, "\"data\" is not an object", &data);
  }
  return data;
}

// Reads the pipe settings at every use, so a change of ZELK_PIPE_DIR or of the time-outs
// reaches the process's client, and a test binary can run its cases again in one process.
class EnvironmentPipeTransport : public pipe::PipeTransport {
 public:
  bool exchange(const std::string& request, std::string& reply, std::string& error) override {
    return pipe::makePipeTransport(pipe::PipeSettings::fromEnvironment())->exchange(request, reply, error);
  }
  pipe::ProbeResult probe() override { return pipe::makePipeTransport(pipe::PipeSettings::fromEnvironment())->probe(); }
};

}  // namespace

ServicePipeClient::ServicePipeClient(std::shared_ptr<pipe::PipeTransport> transport)
    : _transport(std::move(transport)) {}

ServicePipeClient& ServicePipeClient::Default() {
  // Never destroyed: a command still running on a lane or worker thread at exit keeps using it.
  static auto* client = new ServicePipeClient(std::make_shared<EnvironmentPipeTransport>());
  return *client;
}

bool ServicePipeClient::SendCommand(const std::string& request, std::string& reply, std::string& error) const {
  return _transport->exchange(request, reply, error);
}

bool ServicePipeClient::IsServiceRunning() const { return Probe() == pipe::ProbeResult::Running; }

pipe::ProbeResult ServicePipeClient::Probe() const { return _transport->probe(); }

bool ServicePipeClient::Connect(const ServiceConnectRequest& request, std::string& error) const {
  json config = {
      {"server_ip", request.server_ip}, {"host", request.host.empty() ? request.server_ip : request.host},
      {"port", request.port},           {"password", request.password},
      {"use_tor", request.use_tor},
  };
  if (request.obfs_password && !request.obfs_password->empty()) {
    config["obfs_password"] = *request.obfs_password;
  }
  if (request.speed_mbps && *request.speed_mbps > 0) {
    config["speed_mbps"] = *request.speed_mbps;
  }
  const json metadata = {
      {"server_id", request.server_id},          {"session_id", request.session_id},
      {"access_code", request.access_code},      {"server_country", request.server_country},
      {"server_city", request.server_city},      {"server_country_code", request.server_country_code},
      {"server_latency_ms", request.latency_ms},
  };
  return commandWithErrorText(*this, {{"cmd", "connect"}, {"config", config}, {"metadata", metadata}}, error);
}

bool ServicePipeClient::Disconnect(std::string& error) const {
  return commandWithSuccessOnly(*this, {{"cmd", "disconnect"}}, error);
}

std::string ServicePipeClient::GetStatus(std::string& error) const {
  try {
    const auto reply = exchange(*this, {{"cmd", "status"}}, error);
    if (!reply) {
      return "error";
    }
    if (!succeeded(*reply)) {
      return "disconnected";
    }
    return dataOf(*reply).value("status", std::string("disconnected"));
  } catch (const json::exception&) {
    return "disconnected";
  }
}

bool ServicePipeClient::GetKillSwitchStatus(bool& enabled, std::string& error) const {
  try {
    const auto reply = exchange(*this, {{"cmd", "get_kill_switch_status"}}, error);
    if (!reply || !succeeded(*reply)) {
      return false;
    }
    enabled = dataOf(*reply).value("enabled", false);
    return true;
  } catch (const json::exception&) {
    return false;
  }
}

bool ServicePipeClient::SetKillSwitch(const KillSwitchSettings& settings, std::string& error) const {
  const json record = {
      {"enabled", settings.enabled},
      {"allow_lan", settings.allow_lan},
      {"allowlist", settings.allowlist},
      {"permitted_apps", settings.permitted_apps},
  };
  return commandWithSuccessOnly(*this, {{"cmd", "set_kill_switch"}, {"settings", record}}, error);
}

bool ServicePipeClient::StartRelayProxy(const RelayStartRequest& request, std::string& error) const {
  const json config = {
      {"relay_domain", request.relay_domain},   {"relay_port", request.relay_port}, {"password", request.password},
      {"obfs_password", request.obfs_password}, {"local_port", request.local_port},
  };
  return commandWithErrorText(*this, {{"cmd", "start_relay_proxy"}, {"config", config}}, error);
}

bool ServicePipeClient::StopRelayProxy(std::string& error) const {
  return commandWithSuccessOnly(*this, {{"cmd", "stop_relay_proxy"}}, error);
}

bool ServicePipeClient::IsRelayProxyRunning(bool& running, std::string& error) const {
  running = false;
  try {
    const auto reply = exchange(*this, {{"cmd", "is_relay_proxy_running"}}, error);
    if (!reply || !succeeded(*reply)) {
      return false;
    }
    running = reply->value("running", false);
    return true;
  } catch (const json::exception&) {
    running = false;
    return false;
  }
}

}  // namespace zelk::plugin
