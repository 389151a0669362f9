/*
 * Reads the backend's answer about an access code and turns it into forms the app can use. Parsing
 * comes first and yields DTOs that stay close to the JSON, with tier and features left in whatever
 * shape they arrived. AccessCodeMapper then settles those shapes, giving either a full
 * CodeValidationResponse or, for a valid code, just the AccessCode to sign in with. Both the DTOs
 * and the mapped types can be written back to JSON under the same field names.
 */
#include "app/features/auth/code_validation.h"

#include "app/shared/utils/json_fields.h"

namespace zelk::auth {

namespace {
// Gives field errors the same exception type as the object checks below, so a caller needs to
// catch only CodeValidationParseError for a malformed answer.
shared::JsonFields fieldsOf(const Json& json) {
  return shared::JsonFields::throwing<CodeValidationParseError>(json, "Validation",
                                                                shared::JsonFields::Missing::asWrongKind);
}
}  // namespace

using shared::orNull;

CodeValidationDataDto CodeValidationDataDto::fromJson(const Json& json) {
  if (!json.is_object()) {
    throw CodeValidationParseError("Validation data is not an object");
  }
  const auto fields = fieldsOf(json);
  CodeValidationDataDto dto;
  dto.valid = fields.requiredBool("valid");
  dto.codeId = fields.optionalText("code_id");
  dto.packageId = fields.optionalInteger64("package_id");
  // Tier may be a number or a text, and features a list or an object, so both are kept as raw
  // JSON. An unsupported tier therefore passes parsing and is refused only when resolveTier sees
  // it.
  dto.tier = fields.optionalAny("tier");
  dto.features = fields.optionalAny("features");
  dto.expiresAt = fields.optionalText("expires_at");
  dto.maxConnections = fields.optionalInteger64("max_connections");
  dto.currentConnections = fields.optionalInteger64("current_connections");
  dto.reason = fields.optionalText("reason");
  return dto;
}

// Absent values are written as null rather than left out, so the object has the same nine keys
// whatever was received.
Json CodeValidationDataDto::toJson() const {
  Json json;
  json["valid"] = valid;
  json["code_id"] = orNull(codeId);
  json["package_id"] = orNull(packageId);
  json["tier"] = tier.value_or(Json(nullptr));
  json["features"] = features.value_or(Json(nullptr));
  json["expires_at"] = orNull(expiresAt);
  json["max_connections"] = orNull(maxConnections);
  json["current_connections"] = orNull(currentConnections);
  json["reason"] = orNull(reason);
  return json;
}

CodeValidationResponseDto CodeValidationResponseDto::fromJson(const Json& json) {
  if (!json.is_object()) {
    throw CodeValidationParseError("Validation answer is not an object");
  }
  const auto fields = fieldsOf(json);
  CodeValidationResponseDto dto;
  dto.success = fields.requiredBool("success");
  // The nested object is parsed by its own rules, and an error in it fails the whole answer rather
  // than leaving data empty.
  if (const Json* data = fields.present("data")) {
    dto.data = CodeValidationDataDto::fromJson(*data);
  }
  dto.error = fields.optionalText("error");
  dto.timestamp = fields.optionalInteger64("timestamp");
  dto.requestId = fields.optionalText("request_id");
  return dto;
}

Json CodeValidationResponseDto::toJson() const {
  Json json;
  json["success"] = success;
  json["data"] = data ? data->toJson() : Json(nullptr);
  json["error"] = orNull(error);
  json["timestamp"] = orNull(timestamp);
  json["request_id"] = orNull(requestId);
  return json;
}

// Unlike the DTO's version, this writes resolved values: a received tier of 2 comes out as
// "premium", and a feature list comes out as an object.
Json CodeValidationData::toJson() const {
  Json json;
  json["valid"] = valid;
  json["code_id"] = orNull(codeId);
  json["package_id"] = orNull(packageId);
  json["tier"] = tier.toStdString();
  if (features) {
    // Starting from an explicit object makes an empty feature map come out as {} and not null,
    // which is kept for features that are absent.
    Json map = Json::object();
    for (const auto& [key, value] : *features) {
      map[key.toStdString()] = value;
    }
    json["features"] = map;
  } else {
    json["features"] = nullptr;
  }
  json["expires_at"] = expiresAt ? Json(isoText(*expiresAt).toStdString()) : Json(nullptr);
  json["max_connections"] = orNull(maxConnections);
  json["current_connections"] = orNull(currentConnections);
  json["reason"] = orNull(reason);
  return json;
}

Json CodeValidationResponse::toJson() const {
  Json json;
  json["success"] = success;
  json["data"] = data ? data->toJson() : Json(nullptr);
  json["error"] = orNull(error);
  json["timestamp"] = orNull(timestamp);
  json["request_id"] = orNull(requestId);
  return json;
}

// Missing, null and 1 give "basic", 2 gives "premium", and another integer such as 3 gives
// "maximum". A text is passed through unchanged, without being checked against those names. Any
// other kind throws, including a fraction such as 2.0 or a boolean.
QString AccessCodeMapper::resolveTier(const std::optional<Json>& tier) {
  if (!tier || tier->is_null()) {
    return QStringLiteral("basic");
  }
  if (tier->is_number_integer()) {
    const auto value = tier->get<std::int64_t>();
    if (value == 1) {
      return QStringLiteral("basic");
    }
    if (value == 2) {
      return QStringLiteral("premium");
    }
    return QStringLiteral("maximum");
  }
  if (tier->is_string()) {
    return QString::fromStdString(tier->get<std::string>());
  }
  throw CodeValidationParseError("Validation field \"tier\" is neither a number nor a text");
}

// A list such as ["p2p", 5] becomes {"p2p": true, "5": true}, and repeated entries fall together
// under one key. An object keeps its own values, so a feature set to false stays false. An empty
// list gives an empty map, while null or a single value gives none instead of throwing as the tier
// does.
std::optional<std::map<QString, Json>> AccessCodeMapper::_resolveFeatures(const std::optional<Json>& features) {
  if (!features) {
    return std::nullopt;
  }
  std::map<QString, Json> map;
  if (features->is_array()) {
    for (const auto& element : *features) {
      const QString key = element.is_string() ? QString::fromStdString(element.get<std::string>())
                                              : QString::fromStdString(element.dump());
      map[key] = true;
    }
    return map;
  }
  if (features->is_object()) {
    for (const auto& [key, value] : features->items()) {
      map[QString::fromStdString(key)] = value;
    }
    return map;
  }
  return std::nullopt;
}

// A missing expiry and an unreadable one are handled alike: the default validity is counted from
// the current time. The result is meant for an AccessCode, which needs a date in every case.
QDateTime AccessCodeMapper::_resolveExpiresAt(const std::optional<QString>& expiresAt) const {
  if (expiresAt) {
    const QDateTime parsed = parseIso(*expiresAt);
    if (parsed.isValid()) {
      return parsed;
    }
  }
  return _clock->now().addSecs(kDefaultValiditySeconds);
}

CodeValidationData AccessCodeMapper::mapValidationData(const CodeValidationDataDto& dto) const {
  CodeValidationData data;
  data.valid = dto.valid;
  data.codeId = dto.codeId;
  data.packageId = dto.packageId;
  data.tier = resolveTier(dto.tier);
  data.features = _resolveFeatures(dto.features);
  // No default is applied here, in contrast to _resolveExpiresAt, so an empty expiry in the mapped
  // data means that none was given or that it could not be read.
  if (dto.expiresAt) {
    const QDateTime parsed = parseIso(*dto.expiresAt);
    if (parsed.isValid()) {
      data.expiresAt = parsed;
    }
  }
  data.maxConnections = dto.maxConnections;
  data.currentConnections = dto.currentConnections;
  data.reason = dto.reason;
  return data;
}

CodeValidationResponse AccessCodeMapper::mapValidationResponse(const CodeValidationResponseDto& dto) const {
  CodeValidationResponse response;
  response.success = dto.success;
  if (dto.data) {
    response.data = mapValidationData(*dto.data);
  }
  response.error = dto.error;
  response.timestamp = dto.timestamp;
  response.requestId = dto.requestId;
  return response;
}

std::optional<AccessCode> AccessCodeMapper::mapFromValidation(const CodeValidationResponseDto& dto,
                                                              const QString& code) const {
  // Only the data and its valid flag decide this. It comes before the tier is resolved, so a
  // refused code gives none even if its tier would make resolveTier throw.
  if (!dto.data || !dto.data->valid) {
    return std::nullopt;
  }
  AccessCode accessCode;
  // This is the caller's text, not the answer's code_id, which plays no part in the result.
  accessCode.code = code;
  accessCode.packageType = resolveTier(dto.data->tier);
  accessCode.expiresAt = _resolveExpiresAt(dto.data->expiresAt);
  // Counted against a second reading of the clock, taken after the expiry was set.
  accessCode.remainingDays = wholeDaysBetween(_clock->now(), accessCode.expiresAt);
  return accessCode;
}

}  // namespace zelk::auth
