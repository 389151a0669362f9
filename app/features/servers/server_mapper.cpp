/*
 * Turns a parsed record into the Server that is handed out. Plain fields are copied; latency,
 * country, address and port go through fallbacks, so an odd or absent value ends in a default
 * instead of an error. The country code must be resolved before the name, because the name step
 * returns the code whenever there is one.
 */
#include "app/features/servers/server_mapper.h"

#include <cmath>
#include <limits>
#include <utility>

namespace zelk::servers {

Server ServerMapper::map(const ServerDto& dto) const {
  Server server;
  server.id = dto.id;
  server.countryCode = _resolveCountryCode(dto);
  server.country = _resolveCountryName(dto, server.countryCode);
  server.city = dto.city;
  server.latency = _parseLatency(dto.latencyMs);
  // The limit itself does not count: 80 gives false, 80.1 true, and an absent score false.
  server.highPerformance = dto.performanceScore && *dto.performanceScore > 80.0;
  server.isFavorite = false;
  server.region = dto.region;
  server.loadPercentage = dto.loadPercentage;
  server.availableSlots = dto.availableSlots;
  server.performanceScore = dto.performanceScore;
  server.capabilities = dto.capabilities;
  server.status = dto.status;
  // The first address present wins; an empty text counts as present.
  server.publicIp = dto.publicIp ? dto.publicIp : dto.ip ? dto.ip : dto.serverIp;
  server.tcpPingPort = dto.tcpPingPort.value_or(443);
  return server;
}

// Text is not converted: "45" gives 0, and so do null, arrays and whole numbers beyond int such as
// 3000000000.
int ServerMapper::_parseLatency(const nlohmann::ordered_json& value) {
  if (value.is_number_integer()) {
    const auto number = value.get<long long>();
    if (number >= std::numeric_limits<int>::min() && number <= std::numeric_limits<int>::max()) {
      return static_cast<int>(number);
    }
    return 0;
  }
  if (value.is_number_float()) {
    // std::round rounds halves away from zero.
    const double rounded = std::round(value.get<double>());
    // Checked before the cast, since casting a double outside int's range is undefined behaviour.
    if (std::isfinite(rounded) && rounded >= std::numeric_limits<int>::min() &&
        rounded <= std::numeric_limits<int>::max()) {
      return static_cast<int>(rounded);
    }
  }
  return 0;
}

// A code that was sent keeps its case ("de" stays "de"), while a two-character country is
// upper-cased ("nl" gives "NL") without a look at the table.
QString ServerMapper::_resolveCountryCode(const ServerDto& dto) {
  if (dto.countryCode && !dto.countryCode->isEmpty()) {
    return *dto.countryCode;
  }
  const QString country = dto.country.value_or(QString());
  if (country.size() == 2) {
    return country.toUpper();
  }
  return _countryNameToCode(country);
}

QString ServerMapper::_resolveCountryName(const ServerDto& dto, const QString& code) {
  if (!code.isEmpty()) {
    return code;
  }
  if (dto.countryName) {
    return *dto.countryName;
  }
  return dto.country.value_or(QString());
}

// Matches the whole name, ignoring case. An unknown name gives an empty code, which makes
// _resolveCountryName fall back to the names in the record.
QString ServerMapper::_countryNameToCode(const QString& name) {
  static const std::pair<const char*, const char*> kNames[] = {
      {"singapore", "SG"}, {"united states", "US"}, {"united kingdom", "GB"}, {"germany", "DE"}, {"france", "FR"},
      {"japan", "JP"},     {"netherlands", "NL"},   {"russia", "RU"},         {"canada", "CA"},  {"australia", "AU"},
  };
  const QString lower = name.toLower();
  for (const auto& [known, code] : kNames) {
    if (lower == QLatin1String(known)) {
      return QString::fromLatin1(code);
    }
  }
  return {};
}

}  // namespace zelk::servers
