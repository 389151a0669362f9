/*
 * Gives EncodableValue the total order that lets any value key a map. The public compare settles
 * different kinds by variant index, then visits the left value and passes numbers, vectors and
 * maps to the helpers, which call back into compare for nested values. The helpers return exactly
 * -1, 0 or 1, and lookups through find depend on the same order.
 */
#include "foundation/channels/encodable_value.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace zelk::channels {

namespace {

template <typename T>
int compareScalar(const T& a, const T& b) {
  // Every < test with a NaN is false, so without this branch NaN would tie with all numbers and
  // break map ordering. For a = 1.0 and b = NaN the result is 0 - 1 = -1; two NaNs give 0.
  if constexpr (std::is_floating_point_v<T>) {
    const bool aNan = std::isnan(a);
    const bool bNan = std::isnan(b);
    if (aNan || bNan) {
      return static_cast<int>(aNan) - static_cast<int>(bNan);
    }
  }
  if (a < b) {
    return -1;
  }
  if (b < a) {
    return 1;
  }
  return 0;
}

template <typename T>
int compareSequence(const std::vector<T>& a, const std::vector<T>& b) {
  const auto count = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < count; ++i) {
    int result = 0;
    if constexpr (std::is_same_v<T, EncodableValue>) {
      result = EncodableValue::compare(a[i], b[i]);
    } else {
      result = compareScalar(a[i], b[i]);
    }
    if (result != 0) {
      return result;
    }
  }
  // With an equal common prefix the shorter one comes first: {1} against {1, 0} compares sizes 1
  // and 2 and gives -1.
  return compareScalar(a.size(), b.size());
}

int compareMaps(const EncodableMap& a, const EncodableMap& b) {
  auto left = a.begin();
  auto right = b.begin();
  for (; left != a.end() && right != b.end(); ++left, ++right) {
    if (const int keys = EncodableValue::compare(left->first, right->first); keys != 0) {
      return keys;
    }
    if (const int values = EncodableValue::compare(left->second, right->second); values != 0) {
      return values;
    }
  }
  return compareScalar(a.size(), b.size());
}

}  // namespace

std::optional<std::int64_t> EncodableValue::asInt64() const {
  if (const auto* small = std::get_if<std::int32_t>(&_value)) {
    return *small;
  }
  if (const auto* large = std::get_if<std::int64_t>(&_value)) {
    return *large;
  }
  return std::nullopt;
}

// The result points into this map, so it is valid only while that entry exists.
const EncodableValue* EncodableValue::find(const EncodableValue& key) const {
  const auto* map = std::get_if<EncodableMap>(&_value);
  if (map == nullptr) {
    return nullptr;
  }
  const auto it = map->find(key);
  return it == map->end() ? nullptr : &it->second;
}

int EncodableValue::compare(const EncodableValue& a, const EncodableValue& b) {
  if (a._value.index() != b._value.index()) {
    return a._value.index() < b._value.index() ? -1 : 1;
  }
  return std::visit(
      [&b](const auto& left) -> int {
        using T = std::decay_t<decltype(left)>;
        const auto& right = std::get<T>(b._value);
        if constexpr (std::is_same_v<T, std::monostate>) {
          return 0;
        } else if constexpr (std::is_same_v<T, EncodableMap>) {
          return compareMaps(left, right);
        } else if constexpr (std::is_same_v<T, std::string>) {
          const int result = left.compare(right);
          // string::compare promises only a sign, so the result is reduced to -1, 0 or 1.
          return (result > 0) - (result < 0);
        } else if constexpr (requires { left.size(); }) {
          return compareSequence(left, right);
        } else {
          return compareScalar(left, right);
        }
      },
      a._value);
}

}  // namespace zelk::channels
