#include "app/features/vpn/models/vpn_config.h"

namespace zelk::vpn {

using namespace json_reading;

namespace {

Json textList(const QStringList& list) {
  Json json = Json::array();
  for (const auto& item : list) {
    json.push_back(item.toStdString());
  }
  return json;
}

}  // namespace

Json VpnConfig::toJson() const {
  Json json = Json::object();
  json["serverEndpoint"] = text(serverEndpoint);
  json["assignedIp"] = text(assignedIp);
  json["serverPublicKey"] = text(serverPublicKey);
  json["dnsServers"] = textList(dnsServers);
  json["allowedIps"] = textList(allowedIps);
  json["use_tor"] = useTor;
  json["host"] = text(host);
  if (shadowsocks) {
    json["shadowsocks"] = *shadowsocks;
  }
  json["vless_reality"] = vlessReality;
  if (rawConfig) {
    json["raw_config"] = text(*rawConfig);
  }
  json["h2_port"] = h2Port;
  json["h2_password"] = text(h2Password);
  json["server_id"] = text(serverId);
  json["session_id"] = text(sessionId);
  json["access_code"] = text(accessCode);
  json["server_country"] = text(serverCountry);
  json["server_city"] = text(serverCity);
  json["server_country_code"] = text(serverCountryCode);
  json["server_latency_ms"] = serverLatencyMs;
  return json;
}

QString VpnConfig::toString() const {
  return QStringLiteral("VpnConfig(endpoint: %1, ip: %2, tor: %3)")
      .arg(serverEndpoint, assignedIp, useTor ? QStringLiteral("true") : QStringLiteral("false"));
}

}  // namespace zelk::vpn
