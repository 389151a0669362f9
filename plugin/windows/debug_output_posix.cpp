/*
 * Writes each line to standard error as given and flushes it.
 */
#include "plugin/windows/debug_output.h"

#include <cstdio>

namespace zelk::plugin {

void WritePlatformDebugOutput(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace zelk::plugin
