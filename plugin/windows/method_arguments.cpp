/*
 * Reads typed values out of a call's argument map. Each reader finds the key through lookup() and
 * then checks the stored type, so a missing key and a value of the wrong type end the same way:
 * false, null or the fallback.
 */
#include "plugin/windows/method_arguments.h"

namespace zelk::plugin {

using channels::EncodableList;
using channels::EncodableMap;
using channels::EncodableValue;

namespace {

// The result points into the map, so it is valid only while that entry lives.
const EncodableValue* lookup(const EncodableMap& map, const char* key) {
  const auto found = map.find(EncodableValue(key));
  return found == map.end() ? nullptr : &found->second;
}

}  // namespace

bool GetStringArg(const EncodableMap& map, const char* key, std::string& target) {
  const auto* value = lookup(map, key);
  if (value == nullptr || !value->is<std::string>()) {
    return false;
  }
  target = value->get<std::string>();
  return true;
}

std::int32_t GetIntArg(const EncodableMap& map, const char* key, std::int32_t fallback) {
  const auto* value = lookup(map, key);
  if (value == nullptr) {
    return fallback;
  }
  if (const auto* small = value->getIf<std::int32_t>()) {
    return *small;
  }
  if (const auto* large = value->getIf<std::int64_t>()) {
    // The unsigned steps keep the low 32 bits: 4294967297 gives 1, and 4294967295 gives -1.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(*large)));
  }
  return fallback;
}

bool GetBoolArg(const EncodableMap& map, const char* key, bool fallback) {
  const auto* value = lookup(map, key);
  if (value == nullptr || !value->is<bool>()) {
    return fallback;
  }
  return value->get<bool>();
}

bool GetStringListArg(const EncodableMap& map, const char* key, std::vector<std::string>& target) {
  const auto* value = lookup(map, key);
  if (value == nullptr || !value->is<EncodableList>()) {
    return false;
  }
  // Cleared only once a list is found. For the elements "a", 5, "b" the target ends as "a" alone
  // and the result is false.
  target.clear();
  for (const auto& element : value->get<EncodableList>()) {
    if (!element.is<std::string>()) {
      return false;
    }
    target.push_back(element.get<std::string>());
  }
  return true;
}

const EncodableMap* GetMapArg(const EncodableMap& map, const char* key) {
  const auto* value = lookup(map, key);
  return value == nullptr ? nullptr : value->getIf<EncodableMap>();
}

}  // namespace zelk::plugin
