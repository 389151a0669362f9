#pragma once

#include "foundation/pipe/pipe_transport.h"

namespace zelk::pipe {

// The pipe as an AF_UNIX SOCK_SEQPACKET socket, which keeps message boundaries
// as a message-mode pipe does. Failures carry the Windows codes of the same
// faults where callers rely on them (109, 234) and errno otherwise.
class PosixPipeTransport final : public PipeTransport {
 public:
  explicit PosixPipeTransport(PipeSettings settings);

  [[nodiscard]] bool exchange(const std::string& request, std::string& reply, std::string& error) override;
  [[nodiscard]] ProbeResult probe() override;

 private:
  // An open, connected socket, or -1 with `error` filled.
  [[nodiscard]] int _open(std::string& error, ProbeResult& result) const;

  PipeSettings _settings;
  std::string _path;
};

}  // namespace zelk::pipe
