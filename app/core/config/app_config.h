#pragma once

#include <nlohmann/json.hpp>

#include <QString>

namespace zelk::app {

// Defaults for a Shadowsocks outbound; only the engine's configuration builder reads them.
struct ShadowsocksConfig {
  bool enabled = true;
  QString server;
  int port = 18388;
  QString password;
  QString method = QStringLiteral("aes-256-gcm");

  // Keys in this exact order: enabled, type, server, port, password, method.
  [[nodiscard]] nlohmann::ordered_json toJson() const;

  bool operator==(const ShadowsocksConfig&) const = default;
};

// The application's one constant configuration record. There is no configuration file.
struct AppConfig {
  QString environment;
  QString apiBaseUrl;
  QString authBaseUrl;
  QString vpnBaseUrl;
  bool enableLogging = true;
  int connectTimeoutMs = 30000;
  int receiveTimeoutMs = 30000;
  bool enableRetries = true;
  ShadowsocksConfig shadowsocks;

  [[nodiscard]] static const AppConfig& getConfig();

  bool operator==(const AppConfig&) const = default;
};

}  // namespace zelk::app
