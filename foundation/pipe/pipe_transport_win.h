#pragma once

#include "foundation/pipe/pipe_transport.h"

namespace zelk::pipe {

// The service's named pipe in message mode with overlapped I/O, one connection
// per exchange. Error codes are GetLastError's, taken right after the call
// that failed.
class WinPipeTransport final : public PipeTransport {
 public:
  explicit WinPipeTransport(PipeSettings settings);

  [[nodiscard]] bool exchange(const std::string& request, std::string& reply, std::string& error) override;
  [[nodiscard]] ProbeResult probe() override;

 private:
  PipeSettings _settings;
  std::wstring _name;
};

}  // namespace zelk::pipe
