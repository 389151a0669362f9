/*
 * Runs the service binary as a child with fork and exec, and takes it as started once it prints
 * "ready" on a pipe. The constructor prepares the directory and journal, which survive restarts;
 * stop() kills and reaps the child, and the destructor then removes the files. A foreign start
 * first hands both paths to another user.
 */
#include "testing/fake_vpn_service/fake_vpn_service_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace zelk::testing {

FakeVpnService::FakeVpnService() {
  char pattern[] = "/tmp/zelk-fvs-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  _directory = pattern;
  _journal = _directory + ".journal";
  // The journal holds whatever the tests sent, passwords included: keep it private.
  const int journal = ::open(_journal.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (journal < 0) {
    throw std::runtime_error("cannot create " + _journal);
  }
  ::close(journal);
}

// The child must be gone before its files are removed. The error_code overloads report failures
// without throwing from the destructor.
FakeVpnService::~FakeVpnService() {
  stop();
  std::error_code ignored;
  std::filesystem::remove_all(_directory, ignored);
  std::filesystem::remove(_journal, ignored);
}

bool FakeVpnService::start(std::vector<std::string> faults) { return _start(std::move(faults), false); }

bool FakeVpnService::startForeign(std::vector<std::string> faults) {
  return ::geteuid() == 0 && _start(std::move(faults), true);
}

bool FakeVpnService::_start(std::vector<std::string> faults, bool foreign) {
  stop();
  const std::string asUser = foreign ? "nobody" : "";
  if (!asUser.empty()) {
    const passwd* entry = ::getpwnam(asUser.c_str());
    // Directory and journal were created for the current user alone, so the other user needs to
    // own them to create its socket and append requests.
    if (entry == nullptr || ::chown(_directory.c_str(), entry->pw_uid, entry->pw_gid) != 0 ||
        ::chown(_journal.c_str(), entry->pw_uid, entry->pw_gid) != 0) {
      return false;
    }
  }
  std::vector<std::string> args = {FAKE_VPN_SERVICE_BINARY, "--socket-dir", _directory, "--journal", _journal};
  for (const auto& fault : faults) {
    args.insert(args.end(), {"--fault", fault});
  }
  if (!asUser.empty()) {
    args.insert(args.end(), {"--as-user", asUser});
  }
  // These pointers lead into the strings of args, which must not change until execv has run. The
  // closing null marks the end of the list.
  std::vector<char*> argv;
  for (auto& arg : args) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);

  // Both ends close on exec, but the copy that dup2 puts on standard output stays open in the new
  // program.
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) {
    return false;
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(out[0]);
    ::close(out[1]);
    return false;
  }
  if (pid == 0) {
    // A test that crashes takes its service with it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::dup2(out[1], STDOUT_FILENO);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  // With the parent's write end closed, a child that dies early, or whose exec failed, ends the
  // pipe: read returns 0 and the wait stops at once.
  _process = pid;

  // Wait for its "ready" line.
  std::string seen;
  pollfd entry{out[0], POLLIN, 0};
  // The ten seconds apply to each poll, not to the whole wait. Chunks are collected because the
  // line may arrive split.
  while (seen.find("ready\n") == std::string::npos && ::poll(&entry, 1, 10000) > 0) {
    char chunk[64];
    const ssize_t got = ::read(out[0], chunk, sizeof(chunk));
    if (got <= 0) {
      break;
    }
    seen.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(out[0]);
  if (seen.find("ready\n") == std::string::npos) {
    stop();
    return false;
  }
  return true;
}

// Kills without a chance to clean up, then waits so that no zombie is left. The guard matters:
// kill with pid 0 would hit the test's own process group.
void FakeVpnService::stop() {
  if (_process <= 0) {
    return;
  }
  const auto pid = static_cast<pid_t>(_process);
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  _process = 0;
}

bool foreignServersPossible() { return ::geteuid() == 0; }

std::string foreignServerRefusal() { return zelk::pipe::texts::kUntrustedPeer; }

void setEnvironment(const char* name, const char* value) {
  if (value != nullptr) {
    ::setenv(name, value, 1);
  } else {
    ::unsetenv(name);
  }
}

// Binding to port 0 makes the kernel choose, and getsockname reads the choice back. Closing the
// socket frees the port, so another process can take it before the caller does.
int freeLocalPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof(address);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    if (fd >= 0) {
      ::close(fd);
    }
    throw std::runtime_error("no free port");
  }
  ::close(fd);
  return ntohs(address.sin_port);
}

}  // namespace zelk::testing
