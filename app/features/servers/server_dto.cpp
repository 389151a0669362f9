#include "app/features/servers/server_dto.h"

#include <cmath>
#include <limits>

namespace zelk::servers {

namespace {
using Json = nlohmann::ordered_json;

[[noreturn]] void fail(const char* key, const char* expected) {
  throw ServerParseError(std::string("Server field \"") + key + "\" is not " + expected);
}

const Json* present(const Json& json, const char* key) {
  const auto it = json.find(key);
  return it == json.end() || it->is_null() ? nullptr : &*it;
}

QString requiredText(const Json& json, const char* key) {
  const Json* value = present(json, key);
  if (value == nullptr || !value->is_string()) {
    fail(key, "a text");
  }
  return QString::fromStdString(value->get<std::string>());
}

std::optional<QString> optionalText(const Json& json, const char* key) {
  const Json* value = present(json, key);
  if (value == nullptr) {
    return std::nullopt;
  }
  if (!value->is_string()) {
    fail(key, "a text");
  }
  return QString::fromStdString(value->get<std::string>());
}

std::optional<double> optionalReal(const Json& json, const char* key) {
  const Json* value = present(json, key);
  if (value == nullptr) {
    return std::nullopt;
  }
  if (!value->is_number()) {
    fail(key, "a number");
  }
  return value->get<double>();
}

// A real is truncated toward zero.
std::optional<int> optionalInt(const Json& json, const char* key) {
  const Json* value = present(json, key);
  if (value == nullptr) {
    return std::nullopt;
  }
  if (value->is_number_integer()) {
    const auto number = value->get<long long>();
    if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max()) {
      fail(key, "a whole number in range");
    }
    return static_cast<int>(number);
  }
  if (value->is_number_float()) {
    const double truncated = std::trunc(value->get<double>());
    if (!std::isfinite(truncated) || truncated < std::numeric_limits<int>::min() ||
        truncated > std::numeric_limits<int>::max()) {
      fail(key, "a whole number in range");
    }
    return static_cast<int>(truncated);
  }
  fail(key, "a number");
}

std::optional<QStringList> optionalTextList(const Json& json, const char* key) {
  const Json* value = present(json, key);
  if (value == nullptr) {
    return std::nullopt;
  }
  if (!value->is_array()) {
    fail(key, "a list");
  }
  QStringList list;
  for (const auto& item : *value) {
    if (!item.is_string()) {
      fail(key, "a list of texts");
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
  ServerDto dto;
  dto.id = requiredText(json, "id");
  dto.country = optionalText(json, "country");
  dto.countryCode = optionalText(json, "country_code");
  dto.countryName = optionalText(json, "country_name");
  dto.city = requiredText(json, "city");
  if (const auto it = json.find("latency_ms"); it != json.end()) {
    dto.latencyMs = *it;
  }
  dto.region = optionalText(json, "region");
  dto.loadPercentage = optionalReal(json, "load_percentage");
  dto.availableSlots = optionalInt(json, "available_slots");
  dto.performanceScore = optionalReal(json, "performance_score");
  dto.capabilities = optionalTextList(json, "capabilities");
  dto.status = optionalText(json, "status");
  dto.publicIp = optionalText(json, "public_ip");
  dto.ip = optionalText(json, "ip");
  dto.serverIp = optionalText(json, "server_ip");
  dto.tcpPingPort = optionalInt(json, "tcp_ping_port");
  return dto;
}

nlohmann::ordered_json ServerDto::toJson() const {
  Json json;
  json["id"] = id.toStdString();
  json["country"] = textOrNull(country);
  json["country_code"] = textOrNull(countryCode);
  json["country_name"] = textOrNull(countryName);
  json["city"] = city.toStdString();
  json["latency_ms"] = latencyMs;
  json["region"] = textOrNull(region);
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
