#pragma once

#include <string>
#include <thread>

namespace zelk::testing {

// A TCP listener on 127.0.0.1 that accepts and drops connections, as the
// service's relay proxy does for a port probe.
class RelayListener {
 public:
  RelayListener() = default;
  ~RelayListener() { stop(); }
  RelayListener(const RelayListener&) = delete;
  RelayListener& operator=(const RelayListener&) = delete;

  [[nodiscard]] bool start(int port, std::string& error);
  void stop();

 private:
  // A socket of the platform (an int on POSIX, a SOCKET on Windows), -1 when closed.
  long long _socket = -1;
  std::thread _thread;
};

}  // namespace zelk::testing
