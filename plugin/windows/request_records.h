#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zelk::plugin {

// What "connect" asks for; copied into the connect worker.
struct VpnConnectConfig {
  std::string server;  // resolved to the address sent as "server_ip"
  std::string host;
  std::int32_t port = 443;
  std::string password;
  std::optional<std::string> obfs_password;
  bool use_tor = false;
  std::int32_t speed_mbps = 0;  // 0 or less: no speed hint

  friend bool operator==(const VpnConnectConfig&, const VpnConnectConfig&) = default;
};

// Who and what a connection is for; kept in the status snapshot.
struct ConnectionMetadata {
  std::string server_id;
  std::string session_id;
  std::string access_code;
  std::string server_country;
  std::string server_city;
  std::string server_country_code;
  std::int32_t latency_ms = 0;
  bool use_tor = false;

  friend bool operator==(const ConnectionMetadata&, const ConnectionMetadata&) = default;
};

// The "connect" command as it goes to the service.
struct ServiceConnectRequest {
  std::string server_ip;
  std::string host;
  std::int32_t port = 443;
  std::string password;
  std::optional<std::string> obfs_password;
  std::optional<std::int32_t> speed_mbps;
  bool use_tor = false;
  std::string server_id;
  std::string session_id;
  std::string access_code;
  std::string server_country;
  std::string server_city;
  std::string server_country_code;
  std::int32_t latency_ms = 0;

  friend bool operator==(const ServiceConnectRequest&, const ServiceConnectRequest&) = default;
};

struct KillSwitchSettings {
  bool enabled = false;
  bool allow_lan = true;
  std::vector<std::string> allowlist;
  // Full program paths, UTF-8.
  std::vector<std::string> permitted_apps;

  friend bool operator==(const KillSwitchSettings&, const KillSwitchSettings&) = default;
};

struct RelayProxyParams {
  std::string relay_domain;
  std::int32_t relay_port = 443;
  std::string password;
  std::string obfs_password;
  std::int32_t local_port = 10808;

  friend bool operator==(const RelayProxyParams&, const RelayProxyParams&) = default;
};

// The "start_relay_proxy" command as it goes to the service.
struct RelayStartRequest {
  std::string relay_domain;
  std::int32_t relay_port = 0;
  std::string password;
  std::string obfs_password;
  std::int32_t local_port = 0;

  friend bool operator==(const RelayStartRequest&, const RelayStartRequest&) = default;
};

}  // namespace zelk::plugin
