#include "app/core/config/app_config.h"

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
    record.apiBaseUrl = QStringLiteral(ZELK_API_DEFAULT_ORIGIN);
    record.authBaseUrl = record.apiBaseUrl;
    record.vpnBaseUrl = record.apiBaseUrl;
    return record;
  }();
  return config;
}

}  // namespace zelk::app
