#pragma once

#include <string>

namespace zelk::plugin {

// The host executable's full path (not this library's), UTF-8, of any length;
// empty when it cannot be read.
[[nodiscard]] std::string ExecutablePath();

// The text before the last backslash or slash; the whole path when it has
// neither.
[[nodiscard]] std::string DirectoryOf(const std::string& path);

// DirectoryOf(ExecutablePath()).
[[nodiscard]] std::string GetAppDirectory();

}  // namespace zelk::plugin
