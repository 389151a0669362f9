/*
 * Turns a server entry into its other forms: a changed copy, display texts, JSON, a hash and the
 * short ServerInfo. The functions read the entry and return a new value, so entries in a shared
 * list stay as they are. The JSON and the short form both drop fields.
 */
#include "app/features/servers/server.h"

#include "app/features/servers/country_names.h"
#include "app/shared/utils/json_fields.h"

#include <QHash>

namespace zelk::servers {

using shared::orNull;

namespace {
std::string utf8(const QString& text) { return text.toStdString(); }
}  // namespace

// An absent argument keeps the field: copyWith(true) changes the mark alone, while
// copyWith(std::nullopt, 0) really sets the latency to 0.
Server Server::copyWith(std::optional<bool> isFavorite, std::optional<int> latency) const {
  Server copy = *this;
  if (isFavorite) {
    copy.isFavorite = *isFavorite;
  }
  if (latency) {
    copy.latency = *latency;
  }
  return copy;
}

QString Server::displayName() const { return city + QStringLiteral(", ") + country; }

QString Server::localizedCountry() const { return countryCode.isEmpty() ? country : countryNameFromIso(countryCode); }

// Does not write countryCode, highPerformance and isFavorite. The ordered type keeps the keys in
// the order of the assignments below.
nlohmann::ordered_json Server::toJson() const {
  nlohmann::ordered_json json;
  json["id"] = utf8(id);
  json["country"] = utf8(country);
  json["city"] = utf8(city);
  json["latency_ms"] = latency;
  json["region"] = orNull(region, utf8);
  json["load_percentage"] = orNull(loadPercentage, [](double v) { return v; });
  json["available_slots"] = orNull(availableSlots, [](int v) { return v; });
  json["performance_score"] = orNull(performanceScore, [](double v) { return v; });
  json["capabilities"] = orNull(capabilities, [](const QStringList& list) {
    std::vector<std::string> out;
    for (const auto& item : list) {
      out.push_back(utf8(item));
    }
    return out;
  });
  json["status"] = orNull(status, utf8);
  json["public_ip"] = orNull(publicIp, utf8);
  json["tcp_ping_port"] = tcpPingPort;
  return json;
}

// Equal servers must hash equally, so hash only fields that operator== compares; at present both
// cover the same ones.
size_t qHash(const Server& server, size_t seed) noexcept {
  QtPrivate::QHashCombine combine;
  // An absent optional gets a fixed number. A present value with that same hash merely collides,
  // since operator== still tells the two apart.
  auto optionalHash = [](const auto& value) -> size_t { return value ? ::qHash(*value) : 0x9e37u; };
  size_t h = seed;
  h = combine(h, server.id);
  h = combine(h, server.country);
  h = combine(h, server.countryCode);
  h = combine(h, server.city);
  h = combine(h, server.latency);
  h = combine(h, server.highPerformance);
  h = combine(h, server.isFavorite);
  h = combine(h, optionalHash(server.region));
  h = combine(h, optionalHash(server.loadPercentage));
  h = combine(h, optionalHash(server.availableSlots));
  h = combine(h, optionalHash(server.performanceScore));
  h = combine(h, optionalHash(server.capabilities));
  h = combine(h, optionalHash(server.status));
  h = combine(h, optionalHash(server.publicIp));
  h = combine(h, server.tcpPingPort);
  return h;
}

ServerInfo toServerInfo(const Server& server) {
  return ServerInfo{server.id, server.country, server.countryCode, server.city, server.latency, server.publicIp};
}

// Not a full inverse of toServerInfo: a favourite on port 8443 comes back unmarked and on port
// 443.
Server fromServerInfo(const ServerInfo& info) {
  Server server;
  server.id = info.id;
  server.country = info.country;
  server.countryCode = info.countryCode;
  server.city = info.city;
  server.latency = info.latency;
  server.publicIp = info.publicIp;
  return server;
}

}  // namespace zelk::servers
