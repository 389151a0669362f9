/*
 * Turns the keys of one JSON object into checked C++ and Qt values, or ends in an exception that
 * names the record and the key. The reads look a key up through present(), which treats null as
 * absent; optional reads then return nothing, while required ones report the absence. A value of
 * the wrong kind or range goes to fail(), which hands the message to the caller's thrower and does
 * not return. Pointers and references given out lead into the caller's object, so it must stay
 * alive and unchanged while they are used.
 */
#include "app/shared/utils/json_fields.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace zelk::shared {

QDateTime parseIsoDate(const QString& text) {
  const QString trimmed = text.trimmed();
  // The form with milliseconds is tried first and the plain one only if that fails. If neither
  // fits, the result of the second try is returned as it is, so callers have to check isValid().
  QDateTime parsed = QDateTime::fromString(trimmed, Qt::ISODateWithMs);
  if (!parsed.isValid()) {
    parsed = QDateTime::fromString(trimmed, Qt::ISODate);
  }
  return parsed;
}

JsonFields::JsonFields(const Json& object, std::string record, Missing missing, Thrower thrower)
    : _object(object), _record(std::move(record)), _missing(missing), _thrower(thrower) {}

void JsonFields::fail(const char* key, const std::string& what) const {
  // Record Thing and key k give: Thing field "k" is missing. An empty record leaves out the word
  // field as well.
  std::string message = _record.empty() ? std::string() : _record + " field ";
  message += std::string("\"") + key + "\" " + what;
  _thrower(message);
  // A thrower that returned is a programming fault; never go on with the value.
  throw std::logic_error(message);
}

const JsonFields::Json* JsonFields::present(const char* key) const {
  // find() gives end() for an absent key and also when the JSON value is no object at all, so both
  // count as absent.
  const auto it = _object.find(key);
  return it == _object.end() || it->is_null() ? nullptr : &*it;
}

std::optional<JsonFields::Json> JsonFields::optionalAny(const char* key) const {
  const Json* value = present(key);
  // This is a copy, so unlike the pointer from present() it does not depend on the object staying
  // alive.
  return value == nullptr ? std::nullopt : std::optional<Json>(*value);
}

const JsonFields::Json& JsonFields::required(const char* key) const {
  const Json* value = present(key);
  if (value == nullptr) {
    fail(key, "is missing");
  }
  return *value;
}

// Handles absence only; the caller still has to check the kind of what comes back. The kind text
// completes the message, so "a text" gives "is not a text", the same words the caller uses for a
// value of the wrong kind.
const JsonFields::Json& JsonFields::_required(const char* key, const char* kind) const {
  const Json* value = present(key);
  if (value == nullptr) {
    fail(key, _missing == Missing::asMissing ? std::string("is missing") : std::string("is not ") + kind);
  }
  return *value;
}

QString JsonFields::requiredText(const char* key) const {
  const Json& value = _required(key, "a text");
  if (!value.is_string()) {
    fail(key, "is not a text");
  }
  return QString::fromStdString(value.get<std::string>());
}

std::optional<QString> JsonFields::optionalText(const char* key) const {
  const Json* value = present(key);
  if (value == nullptr) {
    return std::nullopt;
  }
  if (!value->is_string()) {
    fail(key, "is not a text");
  }
  return QString::fromStdString(value->get<std::string>());
}

bool JsonFields::requiredBool(const char* key) const {
  const Json& value = _required(key, "a boolean");
  if (!value.is_boolean()) {
    fail(key, "is not a boolean");
  }
  return value.get<bool>();
}

std::optional<bool> JsonFields::optionalBool(const char* key) const {
  const Json* value = present(key);
  if (value == nullptr) {
    return std::nullopt;
  }
  if (!value->is_boolean()) {
    fail(key, "is not a boolean");
  }
  return value->get<bool>();
}

double JsonFields::requiredReal(const char* key) const {
  const Json& value = _required(key, "a number");
  if (!value.is_number()) {
    fail(key, "is not a number");
  }
  return value.get<double>();
}

std::optional<double> JsonFields::optionalReal(const char* key) const {
  const Json* value = present(key);
  if (value == nullptr) {
    return std::nullopt;
  }
  if (!value->is_number()) {
    fail(key, "is not a number");
  }
  return value->get<double>();
}

std::optional<std::int64_t> JsonFields::optionalInteger64(const char* key) const {
  const Json* value = present(key);
  if (value == nullptr) {
    return std::nullopt;
  }
  if (value->is_number_unsigned() &&
      value->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
    // Read as a signed number it would wrap to a negative one.
    fail(key, "is not a whole number in range");
  }
  // True for signed and unsigned values alike, which is why the unsigned check comes first.
  // Integers do not go through a double, which would turn 9007199254740993 into 9007199254740992.
  if (value->is_number_integer()) {
    return value->get<std::int64_t>();
  }
  if (value->is_number_float()) {
    const double number = std::trunc(value->get<double>());
    // 9.0e18 lies below 2^63, about 9.22e18, so the cast below is defined. NaN and infinity pass
    // through trunc() and are stopped by isfinite().
    if (!std::isfinite(number) || std::fabs(number) > 9.0e18) {
      fail(key, "is not a whole number in range");
    }
    return static_cast<std::int64_t>(number);
  }
  fail(key, "is not a number");
}

std::optional<int> JsonFields::optionalInt(const char* key) const {
  const Json* value = present(key);
  if (value == nullptr) {
    return std::nullopt;
  }
  // Has to come before the signed read: 18446744073709551615 would turn into -1 there and pass as
  // an int.
  if (value->is_number_unsigned() && value->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<int>::max())) {
    fail(key, "is not a whole number in range");
  }
  if (value->is_number_integer()) {
    const auto number = value->get<long long>();
    if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max()) {
      fail(key, "is not a whole number in range");
    }
    return static_cast<int>(number);
  }
  if (value->is_number_float()) {
    // Truncating before the range check lets -2147483648.9 in as -2147483648, while -2147483649.0
    // is refused.
    const double truncated = std::trunc(value->get<double>());
    if (!std::isfinite(truncated) || truncated < std::numeric_limits<int>::min() ||
        truncated > std::numeric_limits<int>::max()) {
      fail(key, "is not a whole number in range");
    }
    return static_cast<int>(truncated);
  }
  fail(key, "is not a number");
}

int JsonFields::requiredTruncatedInt(const char* key) const {
  const Json& value = _required(key, "a number");
  if (!value.is_number()) {
    fail(key, "is not a number");
  }
  // Integers go through a double here too. A double holds every int exactly, so an accepted
  // integer loses nothing, and larger ones still fail the range check.
  const double number = std::trunc(value.get<double>());
  if (!std::isfinite(number) || number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max()) {
    fail(key, "is out of range");
  }
  return static_cast<int>(number);
}

std::int64_t JsonFields::requiredTruncatedInteger64(const char* key) const {
  const Json& value = _required(key, "a number");
  if (value.is_number_unsigned() &&
      value.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
    fail(key, "is out of range");
  }
  // Texts and other kinds skip both branches and reach the last fail(), so is_number() is not
  // asked first.
  if (value.is_number_integer()) {
    return value.get<std::int64_t>();
  }
  if (value.is_number_float()) {
    const double number = std::trunc(value.get<double>());
    if (!std::isfinite(number) || std::fabs(number) > 9.0e18) {
      fail(key, "is out of range");
    }
    return static_cast<std::int64_t>(number);
  }
  fail(key, "is not a number");
}

QDateTime JsonFields::requiredDate(const char* key) const {
  const Json& value = _required(key, "a date");
  if (!value.is_string()) {
    fail(key, "is not a date");
  }
  const QDateTime parsed = parseIsoDate(QString::fromStdString(value.get<std::string>()));
  if (!parsed.isValid()) {
    fail(key, "is not an ISO-8601 date");
  }
  return parsed;
}

std::optional<QDateTime> JsonFields::optionalDate(const char* key) const {
  if (present(key) == nullptr) {
    return std::nullopt;
  }
  // The key is known to be present here, so only the value can be at fault and _missing plays no
  // part.
  return requiredDate(key);
}

const JsonFields::Json& JsonFields::requiredList(const char* key) const {
  const Json& value = _required(key, "a list");
  if (!value.is_array()) {
    fail(key, "is not a list");
  }
  return value;
}

const JsonFields::Json* JsonFields::optionalList(const char* key) const {
  const Json* value = present(key);
  // An empty array is still a list and gives a pointer; a null pointer means that the key is
  // absent or null.
  if (value != nullptr && !value->is_array()) {
    fail(key, "is not a list");
  }
  return value;
}

}  // namespace zelk::shared
