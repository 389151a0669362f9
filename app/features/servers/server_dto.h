#pragma once

#include <nlohmann/json.hpp>

#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

namespace zelk::servers {

// A server object the backend sent that cannot be read.
class ServerParseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The backend's server object, one field per key.
struct ServerDto {
  QString id;
  std::optional<QString> country;
  std::optional<QString> countryCode;
  std::optional<QString> countryName;
  QString city;
  // Kept as sent; the mapper decides what it means.
  nlohmann::ordered_json latencyMs;
  std::optional<QString> region;
  std::optional<double> loadPercentage;
  std::optional<int> availableSlots;
  std::optional<double> performanceScore;
  std::optional<QStringList> capabilities;
  std::optional<QString> status;
  std::optional<QString> publicIp;
  std::optional<QString> ip;
  std::optional<QString> serverIp;
  std::optional<int> tcpPingPort;

  // Throws ServerParseError for a missing or null "id" or "city", or a value of the wrong kind.
  [[nodiscard]] static ServerDto fromJson(const nlohmann::ordered_json& json);
  // The same keys in the same order; absent values as null.
  [[nodiscard]] nlohmann::ordered_json toJson() const;

  bool operator==(const ServerDto&) const = default;
};

}  // namespace zelk::servers
