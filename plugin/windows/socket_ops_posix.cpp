/*
 * Implements host lookup and the local port check with POSIX sockets. Both calls release what they
 * acquire before returning and report failure as false.
 */
#include "plugin/windows/socket_ops.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace zelk::plugin {

// POSIX sockets need no library start or end, so both functions are empty.
void StartNetworking() {}
void StopNetworking() {}

bool ResolveHost(const std::string& name, std::string& address) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // Naming one socket type keeps getaddrinfo from listing an address once per type; no socket is
  // opened.
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
    return false;
  }
  char text[INET_ADDRSTRLEN] = {};
  const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
  const bool ok = ::inet_ntop(AF_INET, &ipv4->sin_addr, text, sizeof(text)) != nullptr;
  ::freeaddrinfo(found);
  if (ok) {
    // On failure the caller's text stays unchanged.
    address = text;
  }
  return ok;
}

bool LocalPortAnswers(int port, Duration wait) {
  // Non-blocking, so connect returns at once and `wait` sets the limit.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    return false;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // Port 65537, for example, becomes 1.
  address.sin_port = htons(static_cast<std::uint16_t>(port & 0xFFFF));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool answered = false;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
    answered = true;
  } else if (errno == EINPROGRESS) {
    pollfd entry{fd, POLLOUT, 0};
    if (::poll(&entry, 1, static_cast<int>(wait.count())) > 0) {
      int error = 0;
      socklen_t size = sizeof(error);
      // A refused connection also wakes poll, so only a zero SO_ERROR counts as an answer.
      answered = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
    }
  }
  ::close(fd);
  return answered;
}

}  // namespace zelk::plugin
