#pragma once

#include "foundation/pipe/pipe_transport.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zelk::testing {

// Runs the stand-in VPN service as a real process on a pipe of its own (a
// private socket directory on POSIX, a pipe namespace on Windows), so tests
// can run side by side.
class FakeVpnService {
 public:
  FakeVpnService();
#ifdef _WIN32
  // On the service's real pipe name, for a program whose whole pipe namespace is its own
  // (a Wine prefix of its own): what the plugin DLL reaches with no setting at all.
  struct OnServicePipe {};
  explicit FakeVpnService(OnServicePipe);
#endif
  ~FakeVpnService();
  FakeVpnService(const FakeVpnService&) = delete;
  FakeVpnService& operator=(const FakeVpnService&) = delete;

  // Starts the service with these --fault specs and waits until it listens.
  // False when it did not come up.
  [[nodiscard]] bool start(std::vector<std::string> faults = {});
  // Starts it as a server that the pipe's peer check must refuse: as another
  // user on POSIX (needs root, false otherwise), on Windows as a process whose
  // identity nobody may read.
  [[nodiscard]] bool startForeign(std::vector<std::string> faults = {});
  // Ends the service; on POSIX its socket stays behind, as a crashed service's would.
  void stop();
  [[nodiscard]] bool isRunning() const { return _process != 0; }

  // Settings that reach this service, with both waits set to `wait`.
  [[nodiscard]] zelk::pipe::PipeSettings settings(zelk::pipe::Duration wait = zelk::pipe::Duration(3000)) const;
  // What ZELK_PIPE_DIR names to reach this service.
  [[nodiscard]] const std::string& directory() const { return _directory; }

  // Every request received so far, exactly as it arrived, in order.
  [[nodiscard]] std::vector<std::string> requests() const;
  // How many connections closed without a message.
  [[nodiscard]] int probes() const;
  void clearJournal() const;

 private:
  [[nodiscard]] bool _start(std::vector<std::string> faults, bool foreign);
  [[nodiscard]] std::vector<std::string> _journalLines() const;

  std::string _directory;
  std::string _journal;
  // The child: its pid on POSIX, its process handle on Windows; 0 when none runs.
  std::intptr_t _process = 0;
};

// Whether startForeign() can work here (on POSIX only as root).
[[nodiscard]] bool foreignServersPossible();
// What a command gets from a server that startForeign() started.
[[nodiscard]] std::string foreignServerRefusal();

// A TCP port on 127.0.0.1 that was free a moment ago.
[[nodiscard]] int freeLocalPort();

// Sets (or with nullptr removes) an environment variable of this process.
void setEnvironment(const char* name, const char* value);

}  // namespace zelk::testing
