/*
 * Carries one request and one reply over a Unix domain socket per exchange, reporting failures in
 * the shared texts. The path is computed once at construction; after that each call opens its own
 * descriptor, so concurrent calls share just read-only members. An exchange connects, checks the
 * peer's user, sends, then reads, and it polls only when the socket is not ready at once. The
 * order matters: nothing is written until the peer check has passed.
 */
#include "foundation/pipe/pipe_transport_posix.h"

#include "foundation/pipe/socket_path_posix.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace zelk::pipe {

namespace {

// Closes the descriptor on every return path of exchange(). Copying is deleted because two guards
// on one descriptor would close it twice.
class FdGuard {
 public:
  explicit FdGuard(int fd) : _fd(fd) {}
  ~FdGuard() {
    if (_fd >= 0) {
      ::close(_fd);
    }
  }
  FdGuard(const FdGuard&) = delete;
  FdGuard& operator=(const FdGuard&) = delete;

 private:
  int _fd;
};

// A peer that went away is the pipe's "broken pipe" on every platform.
long mappedError(int error) { return error == EPIPE || error == ECONNRESET ? kErrorBrokenPipe : error; }

// Waits for `events` at most `timeout`, riding out signals. 1 ready, 0 timed out, -1 failed (errno set).
int waitFor(int fd, short events, Duration timeout) {
  // The deadline is fixed before the loop so that signals cannot stretch the wait: with 500 ms and
  // a signal after 200 ms, the next poll gets about 300 ms.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<Duration>(deadline - std::chrono::steady_clock::now());
    pollfd entry{fd, events, 0};
    // A negative timeout would make poll wait forever, so a deadline already passed becomes 0, a
    // last look without blocking.
    const int ready = ::poll(&entry, 1, static_cast<int>(std::max<Duration::rep>(left.count(), 0)));
    if (ready >= 0) {
      // Ready also covers a hang-up or socket error; the send or read that follows then reports
      // the actual fault.
      return ready > 0 ? 1 : 0;
    }
    if (errno != EINTR) {
      return -1;
    }
  }
}

enum class ReadOutcome { Done, Pending, Failed };

// Takes one message without blocking. Pending means nothing has arrived yet; `code` is set only
// for Failed, and `reply` is left alone unless the outcome is Done.
ReadOutcome readOnce(int fd, std::string& reply, long& code) {
  char buffer[kMaxReplyBytes + 1];
  // The limit given to the kernel is 8191 bytes, so a reply of 8191 fits and one of 8192 comes
  // back flagged as truncated.
  iovec part{buffer, kMaxReplyBytes};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  const ssize_t got = ::recvmsg(fd, &message, MSG_DONTWAIT);
  if (got < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      return ReadOutcome::Pending;
    }
    code = mappedError(errno);
    return ReadOutcome::Failed;
  }
  if (got == 0) {
    // The service closed its end without replying.
    code = kErrorBrokenPipe;
    return ReadOutcome::Failed;
  }
  // A sequenced-packet socket discards the rest of a message that did not fit, so the part
  // received must not be passed on as a reply.
  if ((message.msg_flags & MSG_TRUNC) != 0) {
    code = kErrorMoreData;
    return ReadOutcome::Failed;
  }
  reply.assign(buffer, static_cast<std::size_t>(got));
  return ReadOutcome::Done;
}

// Passwords and access codes go only to a server of this user or of root; the probe asks the
// same, so a server of another user never reads as the service. Empty when trusted.
std::string untrustedPeer(int fd) {
  // The user id comes from the kernel's record of the peer, not from anything the peer sends.
  ucred peer{};
  socklen_t size = sizeof(peer);
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) {
    return texts::peerCheckFailed(errno);
  }
  if (peer.uid != ::geteuid() && peer.uid != 0) {
    return texts::kUntrustedPeer;
  }
  return {};
}

}  // namespace

// `_path` is computed from `_settings`, not from the moved-from parameter, so `_settings` must
// stay declared first in the class.
PosixPipeTransport::PosixPipeTransport(PipeSettings settings)
    : _settings(std::move(settings)), _path(socketPathFor(_settings)) {}

int PosixPipeTransport::_open(std::string& error, ProbeResult& result) const {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The terminating zero needs a byte too, so a path exactly as long as the array is already
  // refused; with Linux's 108 bytes the longest usable path is 107.
  if (_path.size() >= sizeof(address.sun_path)) {
    error = texts::connectFailed(ENAMETOOLONG);
    result = ProbeResult::Failed;
    return -1;
  }
  std::memcpy(address.sun_path, _path.c_str(), _path.size() + 1);

  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    error = texts::connectFailed(errno);
    result = ProbeResult::Failed;
    return -1;
  }
  // Non-blocking: a full backlog is "busy" at once, as a pipe without a free
  // instance is; there is no waiting for one.
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    // errno is saved first because close() may overwrite it.
    const int code = errno;
    ::close(fd);
    // Either no socket file exists, or a file is left behind with nobody listening on it; both
    // mean the service is not running.
    if (code == ENOENT || code == ECONNREFUSED) {
      error = texts::kNotRunning;
      result = ProbeResult::NotRunning;
    } else if (code == EAGAIN || code == EWOULDBLOCK) {
      error = texts::kBusy;
      result = ProbeResult::Busy;
    } else {
      error = texts::connectFailed(code);
      result = ProbeResult::Failed;
    }
    return -1;
  }
  result = ProbeResult::Running;
  return fd;
}

bool PosixPipeTransport::exchange(const std::string& request, std::string& reply, std::string& error) {
  ProbeResult opened = ProbeResult::Failed;
  const int fd = _open(error, opened);
  if (fd < 0) {
    return false;
  }
  FdGuard guard(fd);

  if (auto refused = untrustedPeer(fd); !refused.empty()) {
    error = std::move(refused);
    return false;
  }

  // MSG_NOSIGNAL turns a vanished peer into an EPIPE error instead of a SIGPIPE that would end the
  // process by default.
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) < 0) {
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      error = texts::sendFailed(mappedError(errno));
      return false;
    }
    const int ready = waitFor(fd, POLLOUT, _settings.writeTimeout);
    if (ready == 0) {
      error = texts::kWriteTimeout;
      return false;
    }
    if (ready < 0) {
      error = texts::writeWaitFailed(errno);
      return false;
    }
    // A sequenced-packet send takes the whole message or nothing, so the retry starts again from
    // the first byte and cannot duplicate data.
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0) {
      error = texts::writeFailed(mappedError(errno));
      return false;
    }
  }

  long code = 0;
  // The reply may already be there. A failure found here reads "Failed to read response", while
  // the same fault found after the wait reads "IPC read failed".
  switch (readOnce(fd, reply, code)) {
    case ReadOutcome::Done:
      return true;
    case ReadOutcome::Failed:
      error = texts::receiveFailed(code);
      return false;
    case ReadOutcome::Pending:
      break;
  }
  // The read wait starts afresh after the write, so with the defaults an exchange may wait up to
  // 70 + 70 seconds in total.
  const int ready = waitFor(fd, POLLIN, _settings.readTimeout);
  if (ready == 0) {
    error = texts::kReadTimeout;
    return false;
  }
  if (ready < 0) {
    error = texts::readWaitFailed(errno);
    return false;
  }
  switch (readOnce(fd, reply, code)) {
    case ReadOutcome::Done:
      return true;
    case ReadOutcome::Pending:
      // Readiness without a message to read ends the exchange as a failure; there is no second
      // wait.
      code = EAGAIN;
      break;
    case ReadOutcome::Failed:
      break;
  }
  error = texts::readFailed(code);
  return false;
}

ProbeResult PosixPipeTransport::probe() {
  std::string ignored;
  ProbeResult result = ProbeResult::Failed;
  const int fd = _open(ignored, result);
  if (fd >= 0) {
    // A successful connect alone has already set Running, so a refused peer has to overwrite it.
    if (!untrustedPeer(fd).empty()) {
      result = ProbeResult::Failed;
    }
    ::close(fd);
  }
  return result;
}

}  // namespace zelk::pipe
