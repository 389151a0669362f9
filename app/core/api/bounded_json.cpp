#include "app/core/api/bounded_json.h"

namespace zelk::api {

BoundedJson::Result BoundedJson::parse(const QByteArray& bytes, int maxDepth) {
  bool tooDeep = false;
  // The depth given with a container's start counts the containers around it; once one is too
  // deep every later value is dropped unbuilt, and the parser itself keeps only a flag per level.
  const auto limit = [&tooDeep, maxDepth](int depth, Json::parse_event_t event, Json&) {
    if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
        depth >= maxDepth) {
      tooDeep = true;
    }
    return !tooDeep;
  };
  Json value = Json::parse(bytes.constData(), bytes.constData() + bytes.size(), limit, false);
  if (tooDeep) {
    return {Outcome::tooDeep, Json()};
  }
  if (value.is_discarded()) {
    return {Outcome::invalid, Json()};
  }
  return {Outcome::parsed, std::move(value)};
}

}  // namespace zelk::api
