/*
 * Reads and writes the VLESS and Reality parameters as a flat JSON object and picks the host to
 * connect to. A map without the optional keys doesn't come back unchanged: toJson writes the
 * defaults that fromJson filled in.
 */
#include "app/features/vpn/models/vless_reality_config.h"

namespace zelk::vpn {

using shared::orNull;

VlessRealityConfig VlessRealityConfig::fromJson(const Json& json) {
  const auto fields = recordFields(json);
  VlessRealityConfig config;
  config.uuid = fields.requiredText("uuid");
  config.relayHost = fields.requiredText("relay_host");
  // Stays optional, with no default text, because connectionHost tells an absent address from an
  // empty one.
  config.relayIp = fields.optionalText("relay_ip");
  config.relayPort = fields.requiredTruncatedInteger64("relay_port");
  config.tlsSni = fields.requiredText("tls_sni");
  config.realityPublicKey = fields.requiredText("reality_public_key");
  config.realityShortId = fields.requiredText("reality_short_id");
  config.flow = fields.optionalText("flow").value_or(QString());
  config.fingerprint = fields.optionalText("fingerprint").value_or(QStringLiteral("random"));
  config.spiderX = fields.optionalText("spider_x").value_or(QString());
  return config;
}

Json VlessRealityConfig::toJson() const {
  Json json = Json::object();
  json["uuid"] = Json(uuid.toStdString());
  json["relay_host"] = Json(relayHost.toStdString());
  json["relay_ip"] = orNull(relayIp);
  json["relay_port"] = relayPort;
  json["tls_sni"] = Json(tlsSni.toStdString());
  json["reality_public_key"] = Json(realityPublicKey.toStdString());
  json["reality_short_id"] = Json(realityShortId.toStdString());
  json["flow"] = Json(flow.toStdString());
  json["fingerprint"] = Json(fingerprint.toStdString());
  json["spider_x"] = Json(spiderX.toStdString());
  return json;
}

QString VlessRealityConfig::connectionHost() const {
  const QString host = relayIp ? *relayIp : relayHost;
  // indexOf gives -1 without a slash and 0 for a leading one; both fail the test below, so the
  // host is returned whole rather than cut to nothing.
  const auto slash = host.indexOf(QLatin1Char('/'));
  return slash > 0 ? host.left(slash) : host;
}

}  // namespace zelk::vpn
