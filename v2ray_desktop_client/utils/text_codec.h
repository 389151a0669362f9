#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zelk::v2ray {

// Strict Base64: the length must be a multiple of four and "=" may only end the text.
// Both the standard and the URL-safe alphabet are read.
[[nodiscard]] std::optional<std::string> decodeBase64(std::string_view text);

// Appends "=" until the length is a multiple of four, then decodes strictly.
[[nodiscard]] std::optional<std::string> decodeBase64Padded(std::string_view text);

[[nodiscard]] bool isValidUtf8(std::string_view bytes);

// Percent-decoding; with plusAsSpace a "+" reads as a blank (query form). The result must be
// valid UTF-8, otherwise there is none.
[[nodiscard]] std::optional<std::string> percentDecode(std::string_view text, bool plusAsSpace);

}  // namespace zelk::v2ray
