#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zelk::channels {

class EncodableValue;

using EncodableList = std::vector<EncodableValue>;
using EncodableMap = std::map<EncodableValue, EncodableValue>;

// A value that the standard codec can carry across a channel. Holds exactly one
// of the alternatives below; a default-constructed value is null.
//
// Ordering and equality are total so that any value can key an EncodableMap:
// values of different kinds order by kind (in the alternative order below), and
// floating-point NaNs compare equal to each other and after every number.
class EncodableValue {
 public:
  using Variant = std::variant<std::monostate, bool, std::int32_t, std::int64_t, double, std::string,
                               std::vector<std::uint8_t>, std::vector<std::int32_t>, std::vector<std::int64_t>,
                               std::vector<float>, std::vector<double>, EncodableList, EncodableMap>;

  EncodableValue() = default;
  EncodableValue(std::monostate) {}
  EncodableValue(bool value) : _value(value) {}
  EncodableValue(std::int32_t value) : _value(value) {}
  EncodableValue(std::int64_t value) : _value(value) {}
  EncodableValue(double value) : _value(value) {}
  EncodableValue(const char* value) : _value(std::string(value)) {}
  EncodableValue(std::string value) : _value(std::move(value)) {}
  EncodableValue(std::string_view value) : _value(std::string(value)) {}
  EncodableValue(std::vector<std::uint8_t> value) : _value(std::move(value)) {}
  EncodableValue(std::vector<std::int32_t> value) : _value(std::move(value)) {}
  EncodableValue(std::vector<std::int64_t> value) : _value(std::move(value)) {}
  EncodableValue(std::vector<float> value) : _value(std::move(value)) {}
  EncodableValue(std::vector<double> value) : _value(std::move(value)) {}
  EncodableValue(EncodableList value) : _value(std::move(value)) {}
  EncodableValue(EncodableMap value) : _value(std::move(value)) {}
  // Any other pointer would silently become a bool.
  template <typename T>
  EncodableValue(T*) = delete;

  [[nodiscard]] bool isNull() const { return std::holds_alternative<std::monostate>(_value); }

  template <typename T>
  [[nodiscard]] bool is() const {
    return std::holds_alternative<T>(_value);
  }

  // Null when the value holds another kind.
  template <typename T>
  [[nodiscard]] const T* getIf() const {
    return std::get_if<T>(&_value);
  }
  template <typename T>
  [[nodiscard]] T* getIf() {
    return std::get_if<T>(&_value);
  }

  // Throws std::bad_variant_access when the value holds another kind.
  template <typename T>
  [[nodiscard]] const T& get() const {
    return std::get<T>(_value);
  }
  template <typename T>
  [[nodiscard]] T& get() {
    return std::get<T>(_value);
  }

  // A 32- or 64-bit integer widened to 64 bits; nullopt for any other kind.
  [[nodiscard]] std::optional<std::int64_t> asInt64() const;

  // The entry under `key` when this is a map that has it, else null.
  [[nodiscard]] const EncodableValue* find(const EncodableValue& key) const;

  [[nodiscard]] std::size_t index() const { return _value.index(); }
  [[nodiscard]] const Variant& variant() const { return _value; }
  [[nodiscard]] Variant& variant() { return _value; }

  // Negative, zero or positive as a orders before, with or after b.
  [[nodiscard]] static int compare(const EncodableValue& a, const EncodableValue& b);

  friend bool operator==(const EncodableValue& a, const EncodableValue& b) { return compare(a, b) == 0; }
  friend bool operator<(const EncodableValue& a, const EncodableValue& b) { return compare(a, b) < 0; }
  friend bool operator>(const EncodableValue& a, const EncodableValue& b) { return compare(a, b) > 0; }
  friend bool operator<=(const EncodableValue& a, const EncodableValue& b) { return compare(a, b) <= 0; }
  friend bool operator>=(const EncodableValue& a, const EncodableValue& b) { return compare(a, b) >= 0; }

 private:
  Variant _value;
};

}  // namespace zelk::channels
