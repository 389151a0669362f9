/*
 * Makes sure a JSON value is an object before handing out a field reader that throws
 * RecordFormatError.
 */
#include "app/features/vpn/models/json_reading.h"

namespace zelk::vpn {

shared::JsonFields recordFields(const Json& object) {
  if (!object.is_object()) {
    throw RecordFormatError("not an object");
  }
  return shared::JsonFields::throwing<RecordFormatError>(object, std::string(), shared::JsonFields::Missing::asMissing);
}

}  // namespace zelk::vpn
