/*
 * Runs a loopback listener on Winsock whose background thread accepts each connection and closes
 * it at once. The process must have called WSAStartup before start. A successful start has to be
 * followed by stop before the next one, since _thread may not be joinable when it is assigned.
 */
#include "testing/fake_vpn_service/relay_listener.h"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace zelk::testing {

bool RelayListener::start(int port, std::string& error) {
  const SOCKET fd = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (fd == INVALID_SOCKET) {
    error = "socket failed (error " + std::to_string(::WSAGetLastError()) + ")";
    return false;
  }
  // Exclusive, as Windows services bind: a second listener on the port fails.
  const BOOL yes = TRUE;
  ::setsockopt(fd, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes), sizeof(yes));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<u_short>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd, 16) != 0) {
    error = "Cannot listen on port " + std::to_string(port) + " (error " + std::to_string(::WSAGetLastError()) + ")";
    ::closesocket(fd);
    return false;
  }
  _socket = static_cast<long long>(fd);
  _thread = std::thread([fd] {
    for (;;) {
      const SOCKET client = ::accept(fd, nullptr, nullptr);
      if (client == INVALID_SOCKET) {
        return;
      }
      ::closesocket(client);
    }
  });
  return true;
}

// Closing the listening socket makes the blocked accept return INVALID_SOCKET, which ends the loop
// and lets the join finish. A second call finds -1 and returns.
void RelayListener::stop() {
  if (_socket < 0) {
    return;
  }
  const auto fd = static_cast<SOCKET>(_socket);
  ::closesocket(fd);
  _socket = -1;
  if (_thread.joinable()) {
    _thread.join();
  }
}

}  // namespace zelk::testing
