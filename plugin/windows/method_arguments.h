#pragma once

#include "foundation/channels/encodable_value.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zelk::plugin {

// Readers of a call's argument map, by exact key.

// A text: copied into `target`, true. Otherwise `target` is left as it was.
[[nodiscard]] bool GetStringArg(const channels::EncodableMap& map, const char* key, std::string& target);
// A 32-bit integer as it is, a 64-bit one by its low 32 bits, else `fallback`.
[[nodiscard]] std::int32_t GetIntArg(const channels::EncodableMap& map, const char* key, std::int32_t fallback);
[[nodiscard]] bool GetBoolArg(const channels::EncodableMap& map, const char* key, bool fallback);
// A list: `target` becomes its leading texts, up to the first element that is
// not a text (false then). Otherwise `target` is untouched and false.
bool GetStringListArg(const channels::EncodableMap& map, const char* key, std::vector<std::string>& target);
// The map under `key`, or null.
[[nodiscard]] const channels::EncodableMap* GetMapArg(const channels::EncodableMap& map, const char* key);

}  // namespace zelk::plugin
