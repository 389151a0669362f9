/*
 * Combines the app's Shadowsocks settings, the session, the chosen server and the answer's raw
 * data into one tunnel configuration. buildForRealService does the assembly and leaves the text
 * handling to three static helpers, for the host, the bare address and a ready link. The relay
 * address and port are also returned beside the configuration.
 */
#include "app/features/vpn/handlers/vpn_config_builder.h"

namespace zelk::vpn {

QString VpnConfigBuilder::hostOf(const QString& endpoint) {
  // Searching from the end keeps the colons of an IPv6 host: "2001:db8::1:443" gives
  // "2001:db8::1".
  const auto colon = endpoint.lastIndexOf(QLatin1Char(':'));
  return colon <= 0 ? endpoint : endpoint.left(colon);
}

QString VpnConfigBuilder::bareAddress(const QString& assignedIp) {
  const QString trimmed = assignedIp.trimmed();
  const auto slash = trimmed.indexOf(QLatin1Char('/'));
  return slash > 0 ? trimmed.left(slash).trimmed() : trimmed;
}

std::optional<QString> VpnConfigBuilder::rawConfigOf(const Json& data) {
  static const QStringList schemes = {QStringLiteral("vless://"),  QStringLiteral("vmess://"),
                                      QStringLiteral("trojan://"), QStringLiteral("ss://"),
                                      QStringLiteral("http://"),   QStringLiteral("https://")};
  if (!data.is_object()) {
    return std::nullopt;
  }
  // The order of the keys decides, not their place in the object: with usable links under both
  // "url" and "vless_url", the latter is returned. A value that is empty, not a text or of another
  // scheme only moves the search on to the next key.
  for (const auto& key : kRawConfigKeys) {
    const auto it = data.find(key.toStdString());
    if (it == data.end() || !it->is_string()) {
      continue;
    }
    const QString value = QString::fromStdString(it->get<std::string>()).trimmed();
    for (const auto& scheme : schemes) {
      if (value.startsWith(scheme)) {
        return value;
      }
    }
  }
  return std::nullopt;
}

VpnConfigResult VpnConfigBuilder::buildForRealService(const QString& accessCode, const Json& data,
                                                      const servers::Server& server, const Session& session,
                                                      bool useTor) const {
  const QString endpoint = session.endpoint;
  const QString assignedIp = bareAddress(session.assignedIp);
  const QString host = hostOf(endpoint);

  Json shadowsocks = _appConfig.shadowsocks.toJson();
  // Whatever server the app's settings name is replaced by the session's host, so
  // "relay.example.net:443" puts "relay.example.net" here.
  shadowsocks["server"] = host.toStdString();

  const auto& reality = session.vlessReality;
  // The block names the relay address only when there is one, rather than as null.
  Json vless = reality.toJson();
  if (!reality.relayIp) {
    vless.erase("relay_ip");
  }

  VpnConfig config;
  config.serverEndpoint = endpoint;
  config.assignedIp = assignedIp;
  config.serverPublicKey = QString();
  config.dnsServers = {QStringLiteral("1.1.1.1"), QStringLiteral("8.8.8.8")};
  config.allowedIps = {QStringLiteral("0.0.0.0/0")};
  config.shadowsocks = shadowsocks;
  config.vlessReality = vless;
  config.rawConfig = rawConfigOf(data);
  config.h2Port = 8888;
  config.h2Password = QString();
  config.useTor = useTor;
  config.host = host;
  config.serverId = server.id;
  config.sessionId = session.sessionId;
  config.accessCode = accessCode;
  config.serverCountry = server.country;
  config.serverCity = server.city;
  config.serverCountryCode = server.countryCode;
  config.serverLatencyMs = server.latency;
  return VpnConfigResult{config, assignedIp, reality.relayIp, reality.relayPort};
}

}  // namespace zelk::vpn
