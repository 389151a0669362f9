/*
 * Turns pipe settings into a socket path and vets the directory it lies in. The path helpers only
 * build strings; preparePrivateDirectory() alone touches the file system.
 */
#include "foundation/pipe/socket_path_posix.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace zelk::pipe {

std::string socketDirectoryFor(const PipeSettings& settings) {
  if (!settings.socketDirectory.empty()) {
    return settings.socketDirectory;
  }
  // An unset, empty or relative value falls through to the per-user /tmp path.
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime == '/') {
    return std::string(runtime) + "/zelk-pipes";
  }
  return "/tmp/zelk-pipes-" + std::to_string(::geteuid());
}

std::string socketPathFor(const PipeSettings& settings) {
  std::string name = settings.pipeName;
  // Either separator counts: "\\.\pipe\demo" gives "demo".
  if (const auto slash = name.find_last_of("\\/"); slash != std::string::npos) {
    name.erase(0, slash + 1);
  }
  return socketDirectoryFor(settings) + "/" + name;
}

bool preparePrivateDirectory(const std::string& directory, std::string& error) {
  if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
    error = "Cannot create " + directory + ": " + std::strerror(errno);
    return false;
  }
  struct stat info {};
  // lstat does not follow links, so a symlink to a directory fails S_ISDIR below.
  if (::lstat(directory.c_str(), &info) != 0) {
    error = "Cannot inspect " + directory + ": " + std::strerror(errno);
    return false;
  }
  // Mode 0750 fails, since 0750 & 077 is 050.
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0) {
    error = directory + " is not a private directory of this user";
    return false;
  }
  return true;
}

}  // namespace zelk::pipe
