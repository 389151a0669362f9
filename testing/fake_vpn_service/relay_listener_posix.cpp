/*
 * Runs a loopback listener whose background thread accepts each connection and closes it at once.
 * A successful start leaves the socket in _socket and the loop in _thread; stop undoes both and
 * must come before another start.
 */
#include "testing/fake_vpn_service/relay_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zelk::testing {

bool RelayListener::start(int port, std::string& error) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  const int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd, 16) != 0) {
    error = "Cannot listen on port " + std::to_string(port) + ": " + std::strerror(errno);
    ::close(fd);
    return false;
  }
  _socket = fd;
  // Captures the descriptor by value, because stop resets _socket before the thread has ended.
  _thread = std::thread([fd] {
    for (;;) {
      const int client = ::accept(fd, nullptr, nullptr);
      if (client < 0) {
        if (errno == EINTR || errno == ECONNABORTED) {
          continue;
        }
        return;
      }
      ::close(client);
    }
  });
  return true;
}

// On Linux the shutdown wakes the blocked accept; its error ends the loop, so the join can finish.
void RelayListener::stop() {
  if (_socket < 0) {
    return;
  }
  const int fd = static_cast<int>(_socket);
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
  _socket = -1;
  if (_thread.joinable()) {
    _thread.join();
  }
}

}  // namespace zelk::testing
