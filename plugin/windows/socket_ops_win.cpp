/*
 * Implements the same host lookup and local port check on Winsock. StartNetworking must come
 * before either of them, and StopNetworking ends the use of the library.
 */
#include "plugin/windows/socket_ops.h"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace zelk::plugin {

void StartNetworking() {
  WSADATA data{};
  WSAStartup(MAKEWORD(2, 2), &data);
}

void StopNetworking() { WSACleanup(); }

bool ResolveHost(const std::string& name, std::string& address) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
    return false;
  }
  // Dotted IPv4 text needs at most 16 characters with its terminator.
  char text[22] = {};
  auto* ipv4 = reinterpret_cast<sockaddr_in*>(found->ai_addr);
  const bool ok = inet_ntop(AF_INET, &ipv4->sin_addr, text, sizeof(text)) != nullptr;
  freeaddrinfo(found);
  if (ok) {
    address = text;
  }
  return ok;
}

bool LocalPortAnswers(int port, Duration wait) {
  SOCKET fd = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (fd == INVALID_SOCKET) {
    return false;
  }
  // Without this, connect would block for the system's own timeout and ignore `wait`.
  u_long nonBlocking = 1;
  ioctlsocket(fd, FIONBIO, &nonBlocking);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<u_short>(port & 0xFFFF));
  inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
  bool answered = false;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
    answered = true;
  } else {
    fd_set writable;
    FD_ZERO(&writable);
    FD_SET(fd, &writable);
    timeval timeout{};
    timeout.tv_sec = static_cast<long>(wait.count() / 1000);
    // The wait is split into seconds and microseconds: 1500 ms gives 1 and 500000.
    timeout.tv_usec = static_cast<long>((wait.count() % 1000) * 1000);
    // Winsock ignores the first argument. Zero means that the time ran out.
    if (select(0, nullptr, &writable, nullptr, &timeout) > 0) {
      int error = 0;
      int size = sizeof(error);
      // Being writable is not enough; the socket's pending error must be zero as well.
      answered = getsockopt(fd, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) == 0 && error == 0;
    }
  }
  closesocket(fd);
  return answered;
}

}  // namespace zelk::plugin
