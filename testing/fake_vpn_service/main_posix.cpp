// A stand-in for the outside VPN service: serves the service's pipe protocol
// over this platform's pipe transport, with real state and injectable faults.
//
//   fake_vpn_service [--socket-dir DIR] [--journal FILE] [--fault SPEC]...
//                    [--as-user NAME]
//
// SPEC is KIND[=ARG][@CMD]; without @CMD it applies to every command. Faults
// may also come from ZELK_FAKE_VPN_FAULTS, separated by commas. Kinds:
//   slow=MS        reply after MS milliseconds
//   close          close the connection without a reply
//   oversize       a reply longer than the pipe carries (9000 bytes)
//   exact          the normal reply padded to exactly 8191 bytes
//   malformed      a reply that is not JSON
//   array          a JSON array instead of an object
//   wrong-type     "success" as a text
//   refuse[=TEXT]  "success": false, with "error": TEXT when given
//   no-relay-listen  start the relay without listening on its port
//   busy           no free instance: every open is refused as busy
// Prints "ready" on standard output once it listens.

#include "foundation/pipe/socket_path_posix.h"
#include "testing/fake_vpn_service/fake_service_core.h"

#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using zelk::testing::FakeServiceCore;

void serve(FakeServiceCore& core, int fd) {
  std::vector<char> buffer(1 << 16);
  const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
  if (got <= 0) {
    core.probed();
    ::close(fd);
    return;
  }
  const auto answer = core.answer(std::string(buffer.data(), static_cast<std::size_t>(got)));
  if (!answer.close) {
    ::send(fd, answer.reply.data(), answer.reply.size(), MSG_NOSIGNAL);
  }
  ::close(fd);
}

void dropPrivileges(const std::string& user) {
  const passwd* entry = ::getpwnam(user.c_str());
  if (entry == nullptr) {
    std::cerr << "fake_vpn_service: no user " << user << "\n";
    std::exit(2);
  }
  if (::setgroups(0, nullptr) != 0 || ::setgid(entry->pw_gid) != 0 || ::setuid(entry->pw_uid) != 0) {
    std::cerr << "fake_vpn_service: cannot become " << user << ": " << std::strerror(errno) << "\n";
    std::exit(2);
  }
}

}  // namespace

int main(int argc, char** argv) {
  auto options = zelk::testing::FakeServiceOptions::parse(argc, argv);
  if (!options.asUser.empty()) {
    dropPrivileges(options.asUser);
  }
  static FakeServiceCore core(std::move(options));
  const auto& settings = core.options().settings;

  const std::string directory = zelk::pipe::socketDirectoryFor(settings);
  std::string error;
  if (!zelk::pipe::preparePrivateDirectory(directory, error)) {
    std::cerr << "fake_vpn_service: " << error << "\n";
    return 1;
  }
  const std::string path = zelk::pipe::socketPathFor(settings);
  struct stat existing {};
  if (::lstat(path.c_str(), &existing) == 0 && S_ISSOCK(existing.st_mode)) {
    ::unlink(path.c_str());
  }

  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) {
    std::cerr << "fake_vpn_service: socket path too long: " << path << "\n";
    return 1;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int listener = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  const bool busy = core.busy();
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(listener, busy ? 0 : 64) != 0) {
    std::cerr << "fake_vpn_service: cannot listen on " << path << ": " << std::strerror(errno) << "\n";
    return 1;
  }

  int filler = -1;
  if (busy) {
    // One queued connection fills a backlog of 0; nothing is ever accepted.
    filler = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (filler < 0 || ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
      std::cerr << "fake_vpn_service: cannot fill the backlog: " << std::strerror(errno) << "\n";
      return 1;
    }
  }

  std::cout << "ready" << std::endl;

  if (busy) {
    for (;;) {
      ::pause();
    }
  }
  for (;;) {
    const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      if (errno == EINTR || errno == ECONNABORTED) {
        continue;
      }
      std::cerr << "fake_vpn_service: accept failed: " << std::strerror(errno) << "\n";
      return 1;
    }
    std::thread(serve, std::ref(core), client).detach();
  }
}
