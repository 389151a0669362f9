/*
 * Builds the pipe settings from defaults and environment, derives the Windows pipe name from them,
 * and picks the transport class at compile time. The platform branches differ in the class they
 * construct, while the failure texts come from one place, so callers can compare them on either
 * system.
 */
#include "foundation/pipe/pipe_transport.h"

#if defined(_WIN32)
#include "foundation/pipe/pipe_transport_win.h"
#elif defined(__unix__) || defined(__APPLE__)
#include "foundation/pipe/pipe_transport_posix.h"
#else
#error "No pipe transport for this platform"
#endif

#include <charconv>
#include <cstdlib>

namespace zelk::pipe {

namespace {

// The code goes in decimal after the prefix, so 234 with "IPC read failed" gives "IPC read failed
// (error 234)"; tests compare these texts literally.
std::string withCode(const char* prefix, long code) {
  return std::string(prefix) + " (error " + std::to_string(code) + ")";
}

}  // namespace

namespace texts {
std::string connectFailed(long code) { return withCode("Failed to connect to VPN service", code); }
std::string writeWaitFailed(long code) { return withCode("IPC write wait failed", code); }
std::string writeFailed(long code) { return withCode("IPC write failed", code); }
std::string sendFailed(long code) { return withCode("Failed to send command", code); }
std::string readWaitFailed(long code) { return withCode("IPC read wait failed", code); }
std::string readFailed(long code) { return withCode("IPC read failed", code); }
std::string receiveFailed(long code) { return withCode("Failed to read response", code); }
std::string peerCheckFailed(long code) { return withCode("VPN service identity check failed", code); }
}  // namespace texts

PipeSettings PipeSettings::fromEnvironment() {
  PipeSettings settings;
  if (const char* timeout = std::getenv("ZELK_PIPE_TIMEOUT_MS"); timeout != nullptr && *timeout != '\0') {
    long long ms = 0;
    const char* end = timeout + std::char_traits<char>::length(timeout);
    const auto [ptr, ec] = std::from_chars(timeout, end, ms);
    // The whole value must be a positive number that fits: "250" sets both waits to 250 ms, while
    // "250ms", "0", "-5" or an overflowing number leaves the 70000 ms defaults.
    if (ec == std::errc() && ptr == end && ms > 0) {
      settings.writeTimeout = Duration(ms);
      settings.readTimeout = Duration(ms);
    }
  }
  // An empty variable has the same effect as an unset one, because the field starts empty.
  if (const char* dir = std::getenv("ZELK_PIPE_DIR"); dir != nullptr) {
    settings.socketDirectory = dir;
  }
  return settings;
}

std::string windowsPipeName(const PipeSettings& settings) {
  if (settings.socketDirectory.empty()) {
    return settings.pipeName;
  }
  // A name without any slash is kept whole.
  std::string name = settings.pipeName;
  if (const auto slash = name.find_last_of("\\/"); slash != std::string::npos) {
    name.erase(0, slash + 1);
  }
  return "\\\\.\\pipe\\" + settings.socketDirectory + "\\" + name;
}

std::unique_ptr<PipeTransport> makePipeTransport(PipeSettings settings) {
#if defined(_WIN32)
  return std::make_unique<WinPipeTransport>(std::move(settings));
#else
  return std::make_unique<PosixPipeTransport>(std::move(settings));
#endif
}

}  // namespace zelk::pipe
