#include "app/core/config/app_config.h"

#include "app/core/config/backend_origin.h"

namespace zelk::app {

nlohmann::ordered_json ShadowsocksConfig::toJson() const {
  nlohmann::ordered_json json;
  json["enabled"] = enabled;
  json["type"] = "shadowsocks";
  json["server"] = server.toStdString();
  json["port"] = port;
  json["password"] = password.toStdString();
  json["method"] = method.toStdString();
  return json;
}

const AppConfig& AppConfig::getConfig() {
  static const AppConfig config = [] {
    AppConfig record;
    record.environment = QStringLiteral("development");
    // Read once: every user of the origin sees the same one for the life of the process.
    record.apiBaseUrl = BackendOrigin::fromEnvironment().toString();
    record.authBaseUrl = record.apiBaseUrl;
    record.vpnBaseUrl = record.apiBaseUrl;
    return record;
  }();
  return config;
}

}  // namespace zelk::app
