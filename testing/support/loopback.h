#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace zelk::testing {

// A loopback TCP port that was free a moment ago. Another process may take it before the
// caller binds it, so tests that start programs on it retry with a new one when that happens.
inline int freeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// A connected socket to 127.0.0.1:<port> whose reads wait at most 3 s, or -1.
inline int connectLoopback(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  timeval timeout{3, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Sends `payload` through the SOCKS5 port (no authentication) to 127.0.0.1:<target> and
// returns every byte that came back until the peer closed, or until the answer holds a
// non-empty `until` (a proxy may hold the connection open a while after the target closed);
// "" on any failure on the way.
inline std::string throughSocks(int socksPort, int target, const std::string& payload, const std::string& until = {}) {
  const int fd = connectLoopback(socksPort);
  if (fd < 0) {
    return "";
  }
  std::string answer;
  const unsigned char greeting[] = {5, 1, 0};
  const unsigned char request[] = {
      5, 1, 0, 1, 127, 0, 0, 1, static_cast<unsigned char>(target >> 8), static_cast<unsigned char>(target & 0xFF)};
  unsigned char reply[10] = {};
  ::send(fd, greeting, sizeof greeting, MSG_NOSIGNAL);
  if (::recv(fd, reply, 2, MSG_WAITALL) == 2 && reply[1] == 0) {
    ::send(fd, request, sizeof request, MSG_NOSIGNAL);
    if (::recv(fd, reply, 10, MSG_WAITALL) == 10 && reply[1] == 0) {
      ::send(fd, payload.data(), payload.size(), MSG_NOSIGNAL);
      char buffer[4096];
      ssize_t n = 0;
      while ((until.empty() || answer.find(until) == std::string::npos) &&
             (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
        answer.append(buffer, static_cast<size_t>(n));
      }
    }
  }
  ::close(fd);
  return answer;
}

}  // namespace zelk::testing
