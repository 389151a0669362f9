/*
 * Carries one request and one reply over a message-mode named pipe, with a time limit on each
 * half. An exchange opens the pipe, checks which account serves it, switches to message reads, and
 * then runs an overlapped write followed by an overlapped read. Both operations share one event
 * and one OVERLAPPED on the stack, so each must be finished or cancelled and settled before the
 * next step or a return. The probe uses the same open and server check but transfers nothing.
 */
#include "foundation/pipe/pipe_transport_win.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <vector>

namespace zelk::pipe {

namespace {

// Identification only: the service may learn who we are but never act as us.
constexpr DWORD kSecurityQos = SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION;

// Converts in two calls, first to learn the length and then to fill the string. The length is
// passed explicitly, so no terminator is counted; a failed conversion yields an empty string.
std::wstring widen(const std::string& text) {
  if (text.empty()) {
    return {};
  }
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(std::max(size, 0)), L'\0');
  if (size > 0) {
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  }
  return wide;
}

// INFINITE is the largest DWORD and would wait forever, so longer waits stop one below it, and
// negative ones become 0.
DWORD waitMs(Duration wait) { return static_cast<DWORD>(std::clamp<Duration::rep>(wait.count(), 0, INFINITE - 1)); }

// Owns one handle. Both failure values are checked because CreateFileW reports failure as
// INVALID_HANDLE_VALUE, while OpenProcess and CreateEventW return null.
class HandleGuard {
 public:
  explicit HandleGuard(HANDLE handle) : _handle(handle) {}
  ~HandleGuard() {
    if (_handle != nullptr && _handle != INVALID_HANDLE_VALUE) {
      CloseHandle(_handle);
    }
  }
  HandleGuard(const HandleGuard&) = delete;
  HandleGuard& operator=(const HandleGuard&) = delete;
  [[nodiscard]] HANDLE get() const { return _handle; }

 private:
  HANDLE _handle;
};

// The user SID of a process's token, or empty when it cannot be read.
std::vector<BYTE> tokenUser(HANDLE process) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &token)) {
    return {};
  }
  HandleGuard tokenGuard(token);
  DWORD size = 0;
  // This call is expected to fail: it just reports the size, which varies with the length of the
  // SID.
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  if (size == 0) {
    return {};
  }
  std::vector<BYTE> buffer(size);
  if (!GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
    return {};
  }
  // The whole buffer is returned because the TOKEN_USER at its start points to a SID stored
  // further on in the same memory; copying out the struct alone would leave that pointer dangling.
  return buffer;
}

// The pipe's server is trusted when it runs in session 0, where only services
// run, or as this very user. 0 trusted, else a reason code (ERROR_ACCESS_DENIED
// for a server of another user).
DWORD checkServer(HANDLE pipe, bool& trusted) {
  // The return value and `trusted` answer different questions: a nonzero code means the check
  // could not be made, while 0 with `trusted` false means that the server was not accepted.
  // Callers have to test both.
  trusted = false;
  ULONG serverPid = 0;
  if (!GetNamedPipeServerProcessId(pipe, &serverPid)) {
    return GetLastError();
  }
  DWORD session = 0;
  // If the session cannot be read, the decision falls through to the comparison of users instead
  // of failing here.
  if (ProcessIdToSessionId(serverPid, &session) && session == 0) {
    trusted = true;
    return 0;
  }
  HandleGuard server(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, serverPid));
  if (server.get() == nullptr) {
    return GetLastError();
  }
  const auto theirs = tokenUser(server.get());
  const auto ours = tokenUser(GetCurrentProcess());
  // An unreadable token on either side leaves `trusted` false, so missing information counts as a
  // refusal.
  if (!theirs.empty() && !ours.empty()) {
    const auto* theirUser = reinterpret_cast<const TOKEN_USER*>(theirs.data());
    const auto* ourUser = reinterpret_cast<const TOKEN_USER*>(ours.data());
    trusted = EqualSid(theirUser->User.Sid, ourUser->User.Sid) != FALSE;
  }
  return 0;
}

// Finishes a cancelled operation so neither the OVERLAPPED nor the buffer is still in use.
void cancelAndSettle(HANDLE pipe, OVERLAPPED& overlapped) {
  // CancelIo merely requests the cancellation, for operations this thread issued; the TRUE below
  // then blocks until the kernel has let go of the OVERLAPPED and the buffer.
  CancelIo(pipe);
  DWORD ignored = 0;
  GetOverlappedResult(pipe, &overlapped, &ignored, TRUE);
}

}  // namespace

WinPipeTransport::WinPipeTransport(PipeSettings settings)
    : _settings(std::move(settings)), _name(widen(windowsPipeName(_settings))) {}

bool WinPipeTransport::exchange(const std::string& request, std::string& reply, std::string& error) {
  // Overlapped mode is what makes the time limits possible, as a plain WriteFile or ReadFile would
  // block for as long as the service does.
  HANDLE opened = CreateFileW(_name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED | kSecurityQos, nullptr);
  if (opened == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND) {
      error = texts::kNotRunning;
    } else if (code == ERROR_PIPE_BUSY) {
      // All instances are taken; this is reported at once, without waiting for one to come free.
      error = texts::kBusy;
    } else {
      error = texts::connectFailed(static_cast<long>(code));
    }
    return false;
  }
  HandleGuard pipe(opened);

  // Passwords and access codes go only to the service or to this user's own server.
  bool trusted = false;
  if (const DWORD code = checkServer(pipe.get(), trusted); code != 0) {
    error = texts::peerCheckFailed(static_cast<long>(code));
    return false;
  }
  if (!trusted) {
    error = texts::kUntrustedPeer;
    return false;
  }

  // A client handle starts in byte mode, where a long reply would simply be read in part; in
  // message mode the leftover is reported as ERROR_MORE_DATA (234).
  DWORD mode = PIPE_READMODE_MESSAGE;
  SetNamedPipeHandleState(pipe.get(), &mode, nullptr, nullptr);

  // Manual-reset and initially unsignalled, so completion stays visible until the event is reset
  // before the read.
  HandleGuard event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (event.get() == nullptr) {
    error = texts::kEventFailed;
    return false;
  }
  OVERLAPPED overlapped{};
  overlapped.hEvent = event.get();

  DWORD written = 0;
  if (!WriteFile(pipe.get(), request.data(), static_cast<DWORD>(request.size()), &written, &overlapped)) {
    DWORD code = GetLastError();
    // ERROR_IO_PENDING is the normal case of a write still under way; other codes mean that it
    // never started.
    if (code != ERROR_IO_PENDING) {
      error = texts::sendFailed(static_cast<long>(code));
      return false;
    }
    const DWORD waited = WaitForSingleObject(event.get(), waitMs(_settings.writeTimeout));
    if (waited == WAIT_TIMEOUT) {
      cancelAndSettle(pipe.get(), overlapped);
      error = texts::kWriteTimeout;
      return false;
    }
    if (waited != WAIT_OBJECT_0) {
      // The code is taken before settling, since the calls in cancelAndSettle may replace the last
      // error.
      code = GetLastError();
      cancelAndSettle(pipe.get(), overlapped);
      error = texts::writeWaitFailed(static_cast<long>(code));
      return false;
    }
    // The event has already signalled completion, so FALSE collects the result without waiting.
    if (!GetOverlappedResult(pipe.get(), &overlapped, &written, FALSE)) {
      error = texts::writeFailed(static_cast<long>(GetLastError()));
      return false;
    }
  }

  // The write may have left the event signalled, and a wait for the reply must not be satisfied by
  // that.
  ResetEvent(event.get());
  char buffer[kMaxReplyBytes + 1];
  DWORD got = 0;
  // A reply of 8191 bytes fits, while 8192 fails with 234: through receiveFailed if the message
  // was already waiting, or through readFailed if it arrived during the wait.
  if (!ReadFile(pipe.get(), buffer, static_cast<DWORD>(kMaxReplyBytes), &got, &overlapped)) {
    DWORD code = GetLastError();
    if (code != ERROR_IO_PENDING) {
      error = texts::receiveFailed(static_cast<long>(code));
      return false;
    }
    const DWORD waited = WaitForSingleObject(event.get(), waitMs(_settings.readTimeout));
    if (waited == WAIT_TIMEOUT) {
      cancelAndSettle(pipe.get(), overlapped);
      error = texts::kReadTimeout;
      return false;
    }
    if (waited != WAIT_OBJECT_0) {
      code = GetLastError();
      cancelAndSettle(pipe.get(), overlapped);
      error = texts::readWaitFailed(static_cast<long>(code));
      return false;
    }
    if (!GetOverlappedResult(pipe.get(), &overlapped, &got, FALSE)) {
      error = texts::readFailed(static_cast<long>(GetLastError()));
      return false;
    }
  }
  // `got` bounds the copy because the buffer is not zero-terminated; `reply` is first touched
  // here, after every failure path has returned.
  reply.assign(buffer, got);
  return true;
}

ProbeResult WinPipeTransport::probe() {
  // No overlapped flag and no write access are requested, because the probe sends and reads
  // nothing.
  HANDLE opened = CreateFileW(_name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, kSecurityQos, nullptr);
  if (opened == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND) {
      return ProbeResult::NotRunning;
    }
    return code == ERROR_PIPE_BUSY ? ProbeResult::Busy : ProbeResult::Failed;
  }
  HandleGuard pipe(opened);
  // A server that every command would refuse is not the service.
  bool trusted = false;
  // Both answers are needed: a check that could not be made and a server of another account each
  // count as Failed.
  if (checkServer(pipe.get(), trusted) != 0 || !trusted) {
    return ProbeResult::Failed;
  }
  return ProbeResult::Running;
}

}  // namespace zelk::pipe
