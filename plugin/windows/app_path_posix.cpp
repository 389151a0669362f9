#include "plugin/windows/app_path.h"

#include <unistd.h>

#include <vector>

namespace zelk::plugin {

std::string ExecutablePath() {
  // Grow until the link fits: no fixed limit on the path's length.
  for (std::size_t size = 256; size <= (1u << 20); size *= 2) {
    std::vector<char> buffer(size);
    const ssize_t got = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (got < 0) {
      return {};
    }
    if (static_cast<std::size_t>(got) < buffer.size()) {
      return std::string(buffer.data(), static_cast<std::size_t>(got));
    }
  }
  return {};
}

}  // namespace zelk::plugin
