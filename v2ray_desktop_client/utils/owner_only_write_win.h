#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zelk::v2ray::win {

// Writes `content` to `path` (a Windows path) so that only the current user may open it: the
// access rule "D:P(A;;FA;;;<user>)" is on a temporary file beside it before its first byte,
// and the temporary file then replaces the old one, so a failed write leaves the old
// content. None on success, else what went wrong (UTF-8).
[[nodiscard]] std::optional<std::string> writeOwnerOnlyFile(const std::wstring& path, std::string_view content);

}  // namespace zelk::v2ray::win
