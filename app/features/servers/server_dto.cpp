/*
 * Reads a backend server record from JSON into typed fields and writes it back. Reading goes
 * through a single JsonFields reader set up to report trouble as ServerParseError, so a caller can
 * treat a bad record as one kind of failure. Writing puts out every key, with null for an absent
 * value, and reading takes that null as absent again, so a record survives the round trip.
 */
#include "app/features/servers/server_dto.h"

#include "app/shared/utils/json_fields.h"

namespace zelk::servers {

namespace {
using Json = nlohmann::ordered_json;

shared::JsonFields fieldsOf(const Json& json) {
  return shared::JsonFields::throwing<ServerParseError>(json, "Server", shared::JsonFields::Missing::asWrongKind);
}

// An absent list gives nullopt and an empty one an empty QStringList; toJson keeps the two apart
// as null and []. One element of another kind rejects the whole record: ["tor", 1] fails at the 1.
std::optional<QStringList> optionalTextList(const shared::JsonFields& fields, const char* key) {
  const Json* value = fields.optionalList(key);
  if (value == nullptr) {
    return std::nullopt;
  }
  QStringList list;
  for (const auto& item : *value) {
    // Checked first because get<std::string>() on a non-string would raise nlohmann's own
    // type_error instead of ServerParseError.
    if (!item.is_string()) {
      fields.fail(key, "is not a list of texts");
    }
    list.append(QString::fromStdString(item.get<std::string>()));
  }
  return list;
}

Json textOrNull(const std::optional<QString>& value) { return value ? Json(value->toStdString()) : Json(nullptr); }
}  // namespace

ServerDto ServerDto::fromJson(const nlohmann::ordered_json& json) {
  if (!json.is_object()) {
    throw ServerParseError("A server record is not an object");
  }
  const auto fields = fieldsOf(json);
  ServerDto dto;
  dto.id = fields.requiredText("id");
  dto.country = fields.optionalText("country");
  dto.countryCode = fields.optionalText("country_code");
  dto.countryName = fields.optionalText("country_name");
  dto.city = fields.requiredText("city");
  // Copied without a kind check, so "fast" passes here and becomes 0 in the mapper. A missing key
  // leaves the default, a JSON null.
  if (const auto it = json.find("latency_ms"); it != json.end()) {
    dto.latencyMs = *it;
  }
  dto.region = fields.optionalText("region");
  dto.loadPercentage = fields.optionalReal("load_percentage");
  dto.availableSlots = fields.optionalInt("available_slots");
  dto.performanceScore = fields.optionalReal("performance_score");
  dto.capabilities = optionalTextList(fields, "capabilities");
  dto.status = fields.optionalText("status");
  dto.publicIp = fields.optionalText("public_ip");
  dto.ip = fields.optionalText("ip");
  dto.serverIp = fields.optionalText("server_ip");
  dto.tcpPingPort = fields.optionalInt("tcp_ping_port");
  return dto;
}

nlohmann::ordered_json ServerDto::toJson() const {
  // ordered_json keeps insertion order, so the order of these assignments is the order of the keys
  // in the output.
  Json json;
  json["id"] = id.toStdString();
  json["country"] = textOrNull(country);
  json["country_code"] = textOrNull(countryCode);
  json["country_name"] = textOrNull(countryName);
  json["city"] = city.toStdString();
  json["latency_ms"] = latencyMs;
  json["region"] = textOrNull(region);
  // Both arms are made Json because a double and nullptr share no common type.
  json["load_percentage"] = loadPercentage ? Json(*loadPercentage) : Json(nullptr);
  json["available_slots"] = availableSlots ? Json(*availableSlots) : Json(nullptr);
  json["performance_score"] = performanceScore ? Json(*performanceScore) : Json(nullptr);
  if (capabilities) {
    Json list = Json::array();
    for (const auto& item : *capabilities) {
      list.push_back(item.toStdString());
    }
    json["capabilities"] = list;
  } else {
    json["capabilities"] = nullptr;
  }
  json["status"] = textOrNull(status);
  json["public_ip"] = textOrNull(publicIp);
  json["ip"] = textOrNull(ip);
  json["server_ip"] = textOrNull(serverIp);
  json["tcp_ping_port"] = tcpPingPort ? Json(*tcpPingPort) : Json(nullptr);
  return json;
}

}  // namespace zelk::servers
