#pragma once

#include "app/shared/utils/json_fields.h"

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

// The reader of a record's fields (see shared::JsonFields): RecordFormatError worded
// `"<key>" <what is wrong>`, absent and null both `is missing`; `not an object` for a value of
// another kind. Keep the object alive while the reader is in use.
[[nodiscard]] shared::JsonFields recordFields(const Json& object);
shared::JsonFields recordFields(const Json&& object) = delete;

}  // namespace zelk::vpn
