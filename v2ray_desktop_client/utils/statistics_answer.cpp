/*
 * Reads the uptime and the proxy's traffic counters from JSON answers. Both readers first pass the
 * text through parseObject, which turns broken JSON and non-objects into none, and both convert
 * numbers with truncated. An unusable uptime gives none, whereas unusable counters give zeros.
 */
#include "v2ray_desktop_client/utils/statistics_answer.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <string_view>

namespace zelk::v2ray {

namespace {

using nlohmann::json;

std::optional<json> parseObject(const QString& answer) {
  // With exceptions turned off, a syntax error yields a discarded value, which the next check
  // catches.
  auto document = json::parse(answer.toStdString(), nullptr, false);
  if (document.is_discarded() || !document.is_object()) {
    return std::nullopt;
  }
  return document;
}

// Truncated towards zero; a value beyond the 64-bit range saturates.
std::int64_t truncated(const json& number) {
  if (number.is_number_integer()) {
    // Unsigned values also count as integers, so they are split off here before a large one could
    // turn negative in the signed read.
    if (number.is_number_unsigned()) {
      const auto value = number.get<std::uint64_t>();
      return value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                 ? std::numeric_limits<std::int64_t>::max()
                 : static_cast<std::int64_t>(value);
    }
    return number.get<std::int64_t>();
  }
  const double value = std::trunc(number.get<double>());
  // Written as a negation so that NaN lands here too and gives 0. The limit 9.2e18 lies just below
  // 2^63, about 9.223e18, which keeps the final cast in range.
  if (!(value > -9.2e18)) {
    return value < 0 ? std::numeric_limits<std::int64_t>::min() : 0;
  }
  if (value >= 9.2e18) {
    return std::numeric_limits<std::int64_t>::max();
  }
  return static_cast<std::int64_t>(value);
}

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

std::optional<std::int64_t> parseUptime(const QString& answer) {
  const auto document = parseObject(answer);
  if (!document) {
    return std::nullopt;
  }
  const auto uptime = document->find("Uptime");
  if (uptime == document->end() || !uptime->is_number()) {
    return std::nullopt;
  }
  return truncated(*uptime);
}

TrafficCounters parseTrafficCounters(const QString& answer) {
  const auto document = parseObject(answer);
  if (!document) {
    return {};
  }
  const auto stat = document->find("stat");
  if (stat == document->end() || stat->is_null()) {
    return {};
  }
  if (!stat->is_array()) {
    return {};
  }
  TrafficCounters counters;
  for (const auto& element : *stat) {
    if (!element.is_object()) {
      continue;
    }
    const auto nameIt = element.find("name");
    const std::string name = (nameIt != element.end() && nameIt->is_string()) ? nameIt->get<std::string>() : "";
    std::int64_t value = 0;
    if (const auto valueIt = element.find("value"); valueIt != element.end() && !valueIt->is_null()) {
      if (!valueIt->is_number()) {
        // One bad value drops the whole answer, including counters already read and even if the
        // entry is not the proxy's.
        return {};
      }
      value = truncated(*valueIt);
    }
    if (name.find("outbound>>>proxy>>>traffic>>>uplink") != std::string::npos ||
        endsWith(name, "outbound>>>proxy>>>uplink")) {
      // Assigned, not added: with matching values 1 and then 4 the result is 4.
      counters.uplink = value;
    }
    if (name.find("outbound>>>proxy>>>traffic>>>downlink") != std::string::npos ||
        endsWith(name, "outbound>>>proxy>>>downlink")) {
      counters.downlink = value;
    }
  }
  return counters;
}

}  // namespace zelk::v2ray
