/*
 * Finds the application's directory by cutting the executable's path at its last separator, which
 * the result leaves out.
 */
#include "plugin/windows/app_path.h"

namespace zelk::plugin {

std::string DirectoryOf(const std::string& path) {
  const auto separator = path.find_last_of("\\/");
  return separator == std::string::npos ? path : path.substr(0, separator);
}

std::string GetAppDirectory() { return DirectoryOf(ExecutablePath()); }

}  // namespace zelk::plugin
