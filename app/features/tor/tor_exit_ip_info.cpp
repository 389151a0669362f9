/*
 * Writes an exit address record as JSON, with the keys in the order they are assigned.
 */
#include "app/features/tor/tor_exit_ip_info.h"

namespace zelk::tor {

namespace {

// An absent text becomes null instead of leaving its key out, so a reader finds all six keys each
// time.
nlohmann::ordered_json optionalText(const std::optional<QString>& text) {
  return text ? nlohmann::ordered_json(text->toStdString()) : nlohmann::ordered_json(nullptr);
}

}  // namespace

nlohmann::ordered_json TorExitIpInfo::toJson() const {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["ip"] = ip.toStdString();
  json["country"] = optionalText(country);
  json["countryCode"] = optionalText(countryCode);
  json["city"] = optionalText(city);
  json["timestamp"] = timestamp.toString(Qt::ISODateWithMs).toStdString();
  json["isStale"] = isStale;
  return json;
}

}  // namespace zelk::tor
