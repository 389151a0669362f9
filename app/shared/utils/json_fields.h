#pragma once

#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

namespace zelk::shared {

// An ISO-8601 time read leniently: blanks around it ignored, with or without milliseconds.
// Invalid when the text is none.
[[nodiscard]] QDateTime parseIsoDate(const QString& text);

// An optional value as JSON: null for none, a text through UTF-8, anything else as it is.
template <class T>
[[nodiscard]] nlohmann::ordered_json orNull(const std::optional<T>& value) {
  if (!value) {
    return nlohmann::ordered_json(nullptr);
  }
  if constexpr (std::is_same_v<T, QString>) {
    return nlohmann::ordered_json(value->toStdString());
  } else {
    return nlohmann::ordered_json(*value);
  }
}
// The same with the value's own conversion.
template <class T, class F>
[[nodiscard]] nlohmann::ordered_json orNull(const std::optional<T>& value, F convert) {
  return value ? nlohmann::ordered_json(convert(*value)) : nlohmann::ordered_json(nullptr);
}

// Reads typed fields of one JSON object and throws the caller's own error type, worded
// `<record> field "<key>" <what is wrong>`. Absent and null keys are the same to every reader.
// Holds a reference to the object: keep the object alive while the reader is in use.
class JsonFields {
 public:
  using Json = nlohmann::ordered_json;

  // How a required key that is absent or null is reported: as a value of the wrong kind
  // (`is not a text`) or as `is missing`.
  enum class Missing { asWrongKind, asMissing };

  // Must throw; called with the whole message.
  using Thrower = void (*)(const std::string& message);

  JsonFields(const Json& object, std::string record, Missing missing, Thrower thrower);
  JsonFields(const Json&& object, std::string record, Missing missing, Thrower thrower) = delete;

  // A reader that throws Error(message).
  template <class Error>
  [[nodiscard]] static JsonFields throwing(const Json& object, std::string record, Missing missing) {
    return JsonFields(object, std::move(record), missing, [](const std::string& message) { throw Error(message); });
  }
  template <class Error>
  static JsonFields throwing(const Json&& object, std::string record, Missing missing) = delete;

  // Throws `<record> field "<key>" <what>`.
  [[noreturn]] void fail(const char* key, const std::string& what) const;

  // Nothing when absent or null.
  [[nodiscard]] const Json* present(const char* key) const;
  [[nodiscard]] std::optional<Json> optionalAny(const char* key) const;
  // Always reported as `is missing`.
  [[nodiscard]] const Json& required(const char* key) const;

  [[nodiscard]] QString requiredText(const char* key) const;
  [[nodiscard]] std::optional<QString> optionalText(const char* key) const;

  [[nodiscard]] bool requiredBool(const char* key) const;
  [[nodiscard]] std::optional<bool> optionalBool(const char* key) const;

  // Any JSON number, as a real.
  [[nodiscard]] double requiredReal(const char* key) const;
  [[nodiscard]] std::optional<double> optionalReal(const char* key) const;

  // An integer as sent; a real truncated toward zero, beyond ±9e18 `is not a whole number in range`.
  [[nodiscard]] std::optional<std::int64_t> optionalInteger64(const char* key) const;
  // An integer or a real truncated toward zero, outside int `is not a whole number in range`.
  [[nodiscard]] std::optional<int> optionalInt(const char* key) const;
  // Any number read as a real and truncated toward zero; outside int `is out of range`.
  [[nodiscard]] int requiredTruncatedInt(const char* key) const;
  // An integer as sent or a real truncated toward zero; beyond ±9e18 `is out of range`.
  [[nodiscard]] std::int64_t requiredTruncatedInteger64(const char* key) const;

  // A text in ISO-8601 (see parseIsoDate), else `is not a date`, or `is not an ISO-8601 date`
  // for a text of another form.
  [[nodiscard]] QDateTime requiredDate(const char* key) const;
  [[nodiscard]] std::optional<QDateTime> optionalDate(const char* key) const;

  // A JSON array, else `is not a list`; its items are the caller's to check.
  [[nodiscard]] const Json& requiredList(const char* key) const;
  [[nodiscard]] const Json* optionalList(const char* key) const;

 private:
  [[nodiscard]] const Json& _required(const char* key, const char* kind) const;

  const Json& _object;
  std::string _record;
  Missing _missing;
  Thrower _thrower;
};

}  // namespace zelk::shared
