#pragma once

#include <nlohmann/json.hpp>

#include <QString>

#include <cstdint>
#include <optional>
#include <stdexcept>

namespace zelk::vpn {

using Json = nlohmann::ordered_json;

// A record that cannot be read from its JSON form: a key missing or of the wrong kind.
class RecordFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

namespace json_reading {

// Throws RecordFormatError for a missing, null or non-text value.
[[nodiscard]] QString requiredText(const Json& object, const char* key);
// Absent or null gives none; another kind throws.
[[nodiscard]] std::optional<QString> optionalText(const Json& object, const char* key);
// Any JSON number, truncated toward zero; throws for anything else.
[[nodiscard]] std::int64_t requiredInteger(const Json& object, const char* key);

[[nodiscard]] Json text(const QString& value);
[[nodiscard]] Json optionalText(const std::optional<QString>& value);

}  // namespace json_reading

}  // namespace zelk::vpn
