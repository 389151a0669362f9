/*
 * Writes a tunnel configuration in two forms: a full JSON object, which includes the h2 password
 * and access code, and a one-line text, which leaves them out.
 */
#include "app/features/vpn/models/vpn_config.h"

namespace zelk::vpn {

using shared::orNull;

namespace {

Json textList(const QStringList& list) {
  // Starts as an array so that an empty list gives []; a default Json would stay null.
  Json json = Json::array();
  for (const auto& item : list) {
    json.push_back(item.toStdString());
  }
  return json;
}

}  // namespace

Json VpnConfig::toJson() const {
  Json json = Json::object();
  json["serverEndpoint"] = Json(serverEndpoint.toStdString());
  json["assignedIp"] = Json(assignedIp.toStdString());
  json["serverPublicKey"] = Json(serverPublicKey.toStdString());
  json["dnsServers"] = textList(dnsServers);
  json["allowedIps"] = textList(allowedIps);
  json["use_tor"] = useTor;
  json["host"] = Json(host.toStdString());
  // The place matters: keys keep their insertion order, so when present this one comes between
  // host and vless_reality.
  if (shadowsocks) {
    json["shadowsocks"] = *shadowsocks;
  }
  json["vless_reality"] = vlessReality;
  if (rawConfig) {
    json["raw_config"] = Json(rawConfig->toStdString());
  }
  json["h2_port"] = h2Port;
  json["h2_password"] = Json(h2Password.toStdString());
  json["server_id"] = Json(serverId.toStdString());
  json["session_id"] = Json(sessionId.toStdString());
  json["access_code"] = Json(accessCode.toStdString());
  json["server_country"] = Json(serverCountry.toStdString());
  json["server_city"] = Json(serverCity.toStdString());
  json["server_country_code"] = Json(serverCountryCode.toStdString());
  json["server_latency_ms"] = serverLatencyMs;
  return json;
}

QString VpnConfig::toString() const {
  // A single arg call fills all three markers in one pass, so a "%2" inside the endpoint text
  // isn't taken for a marker.
  return QStringLiteral("VpnConfig(endpoint: %1, ip: %2, tor: %3)")
      .arg(serverEndpoint, assignedIp, useTor ? QStringLiteral("true") : QStringLiteral("false"));
}

}  // namespace zelk::vpn
