#pragma once

#include "foundation/pipe/pipe_transport.h"

#include <string>

namespace zelk::pipe {

// Here the service's pipe is a SOCK_SEQPACKET socket named after the pipe's
// last component, in a directory that only its owner may open:
// the settings' directory, else $XDG_RUNTIME_DIR/zelk-pipes, else
// /tmp/zelk-pipes-<uid>.
[[nodiscard]] std::string socketDirectoryFor(const PipeSettings& settings);
[[nodiscard]] std::string socketPathFor(const PipeSettings& settings);

// Creates the directory (mode 0700) when missing and checks that it is a real
// directory owned by this user that no one else may open. Used by servers
// before they bind.
[[nodiscard]] bool preparePrivateDirectory(const std::string& directory, std::string& error);

}  // namespace zelk::pipe
