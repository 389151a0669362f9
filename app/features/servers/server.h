#pragma once

#include "app/core/services/server_info.h"

#include <nlohmann/json.hpp>

#include <QHashFunctions>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace zelk::servers {

// A VPN exit server as the backend lists it. Immutable by convention: change it with copyWith.
struct Server {
  QString id;
  // The resolved ISO code for a server built from the backend when one was found, else its name.
  QString country;
  // ISO 3166-1 alpha-2 code, "" when unknown.
  QString countryCode;
  QString city;
  int latency = 0;
  bool highPerformance = false;
  bool isFavorite = false;
  std::optional<QString> region;
  std::optional<double> loadPercentage;
  std::optional<int> availableSlots;
  std::optional<double> performanceScore;
  std::optional<QStringList> capabilities;
  std::optional<QString> status;
  std::optional<QString> publicIp;
  int tcpPingPort = 443;

  [[nodiscard]] Server copyWith(std::optional<bool> isFavorite = std::nullopt,
                                std::optional<int> latency = std::nullopt) const;

  // "<city>, <country>", with the country field as stored (not localised).
  [[nodiscard]] QString displayName() const;
  // The name for countryCode in the cached language, else the country field.
  [[nodiscard]] QString localizedCountry() const;

  // Keys: id, country, city, latency_ms, region, load_percentage, available_slots,
  // performance_score, capabilities, status, public_ip, tcp_ping_port; absent values as null.
  [[nodiscard]] nlohmann::ordered_json toJson() const;

  bool operator==(const Server&) const = default;
};

[[nodiscard]] size_t qHash(const Server& server, size_t seed = 0) noexcept;

// One delivered server list, shared between its holders and never changed in place.
using ServerList = std::shared_ptr<const std::vector<Server>>;

[[nodiscard]] ServerInfo toServerInfo(const Server& server);
// Every field the short form lacks takes its default (port 443, flags false, optionals absent).
[[nodiscard]] Server fromServerInfo(const ServerInfo& info);

}  // namespace zelk::servers
