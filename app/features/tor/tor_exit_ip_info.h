#pragma once

#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QString>

#include <optional>

namespace zelk::tor {

// Where traffic leaves the Tor network, as one check found it.
struct TorExitIpInfo {
  QString ip;
  // The ISO country code when one was found, else the country's name.
  std::optional<QString> country;
  std::optional<QString> countryCode;
  std::optional<QString> city;
  // When the check ran, local time.
  QDateTime timestamp;
  bool isStale = false;

  // {"ip", "country", "countryCode", "city", "timestamp" (ISO-8601), "isStale"}.
  [[nodiscard]] nlohmann::ordered_json toJson() const;

  bool operator==(const TorExitIpInfo&) const = default;
};

}  // namespace zelk::tor
