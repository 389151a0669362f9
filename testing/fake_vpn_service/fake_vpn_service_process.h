#pragma once

#include "foundation/pipe/pipe_transport.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace zelk::testing {

// Runs the stand-in VPN service as a real process on a private socket
// directory of its own, so tests can run side by side.
class FakeVpnService {
 public:
  FakeVpnService();
  ~FakeVpnService();
  FakeVpnService(const FakeVpnService&) = delete;
  FakeVpnService& operator=(const FakeVpnService&) = delete;

  // Starts the service with these --fault specs, as `asUser` when given (needs
  // root), and waits until it listens. False when it did not come up.
  [[nodiscard]] bool start(std::vector<std::string> faults = {}, std::string asUser = {});
  // Ends the service; its socket stays behind, as a crashed service's would.
  void stop();
  [[nodiscard]] bool isRunning() const { return _pid > 0; }

  // Settings that reach this service, with both waits set to `wait`.
  [[nodiscard]] zelk::pipe::PipeSettings settings(zelk::pipe::Duration wait = zelk::pipe::Duration(3000)) const;
  [[nodiscard]] const std::string& directory() const { return _directory; }

  // Every request received so far, exactly as it arrived, in order.
  [[nodiscard]] std::vector<std::string> requests() const;
  // How many connections closed without a message.
  [[nodiscard]] int probes() const;
  void clearJournal() const;

 private:
  [[nodiscard]] std::vector<std::string> _journalLines() const;

  std::string _directory;
  std::string _journal;
  pid_t _pid = -1;
};

// A TCP port on 127.0.0.1 that was free a moment ago.
[[nodiscard]] int freeLocalPort();

}  // namespace zelk::testing
