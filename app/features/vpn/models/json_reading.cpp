#include "app/features/vpn/models/json_reading.h"

#include <cmath>
#include <limits>

namespace zelk::vpn::json_reading {

namespace {

[[noreturn]] void fail(const char* key, const char* what) {
  throw RecordFormatError(std::string("\"") + key + "\" " + what);
}

const Json* find(const Json& object, const char* key) {
  if (!object.is_object()) {
    throw RecordFormatError("not an object");
  }
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

}  // namespace

QString requiredText(const Json& object, const char* key) {
  const auto* value = find(object, key);
  if (value == nullptr || value->is_null()) {
    fail(key, "is missing");
  }
  if (!value->is_string()) {
    fail(key, "is not a text");
  }
  return QString::fromStdString(value->get<std::string>());
}

std::optional<QString> optionalText(const Json& object, const char* key) {
  const auto* value = find(object, key);
  if (value == nullptr || value->is_null()) {
    return std::nullopt;
  }
  if (!value->is_string()) {
    fail(key, "is not a text");
  }
  return QString::fromStdString(value->get<std::string>());
}

std::int64_t requiredInteger(const Json& object, const char* key) {
  const auto* value = find(object, key);
  if (value == nullptr || value->is_null()) {
    fail(key, "is missing");
  }
  if (value->is_number_integer()) {
    return value->get<std::int64_t>();
  }
  if (value->is_number_float()) {
    const double number = std::trunc(value->get<double>());
    if (!std::isfinite(number) || std::fabs(number) > 9.0e18) {
      fail(key, "is out of range");
    }
    return static_cast<std::int64_t>(number);
  }
  fail(key, "is not a number");
}

Json text(const QString& value) { return value.toStdString(); }

Json optionalText(const std::optional<QString>& value) { return value ? Json(value->toStdString()) : Json(nullptr); }

}  // namespace zelk::vpn::json_reading
