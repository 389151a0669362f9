#include "app/features/vpn/models/vless_reality_config.h"

namespace zelk::vpn {

using namespace json_reading;

VlessRealityConfig VlessRealityConfig::fromJson(const Json& json) {
  VlessRealityConfig config;
  config.uuid = requiredText(json, "uuid");
  config.relayHost = requiredText(json, "relay_host");
  config.relayIp = optionalText(json, "relay_ip");
  config.relayPort = requiredInteger(json, "relay_port");
  config.tlsSni = requiredText(json, "tls_sni");
  config.realityPublicKey = requiredText(json, "reality_public_key");
  config.realityShortId = requiredText(json, "reality_short_id");
  config.flow = optionalText(json, "flow").value_or(QString());
  config.fingerprint = optionalText(json, "fingerprint").value_or(QStringLiteral("random"));
  config.spiderX = optionalText(json, "spider_x").value_or(QString());
  return config;
}

Json VlessRealityConfig::toJson() const {
  Json json = Json::object();
  json["uuid"] = text(uuid);
  json["relay_host"] = text(relayHost);
  json["relay_ip"] = optionalText(relayIp);
  json["relay_port"] = relayPort;
  json["tls_sni"] = text(tlsSni);
  json["reality_public_key"] = text(realityPublicKey);
  json["reality_short_id"] = text(realityShortId);
  json["flow"] = text(flow);
  json["fingerprint"] = text(fingerprint);
  json["spider_x"] = text(spiderX);
  return json;
}

QString VlessRealityConfig::connectionHost() const {
  const QString host = relayIp ? *relayIp : relayHost;
  const auto slash = host.indexOf(QLatin1Char('/'));
  return slash > 0 ? host.left(slash) : host;
}

}  // namespace zelk::vpn
