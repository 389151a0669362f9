#pragma once

#include <chrono>
#include <memory>
#include <string>

namespace zelk::pipe {

using Duration = std::chrono::milliseconds;

// The outside service's pipe, as a name and the two waits of one exchange.
struct PipeSettings {
  static constexpr const char* kServicePipeName = "\\\\.\\pipe\\VeviDadWinSvc";
  // The service answers within this long; tests use much shorter waits.
  static constexpr Duration kDefaultWait{70000};

  std::string pipeName = kServicePipeName;
  Duration writeTimeout = kDefaultWait;
  Duration readTimeout = kDefaultWait;
  // Where the socket of a non-Windows build lives; empty means the per-user
  // default (see socket_path.h). On Windows a non-empty one is a namespace of
  // the pipe's own (see windowsPipeName), so tests and stand-ins run side by side.
  std::string socketDirectory;

  // The defaults, with ZELK_PIPE_TIMEOUT_MS (both waits) and ZELK_PIPE_DIR applied.
  [[nodiscard]] static PipeSettings fromEnvironment();

  friend bool operator==(const PipeSettings&, const PipeSettings&) = default;
};

// The pipe's Windows name: the settings' name, or with a directory set,
// "\\.\pipe\<directory>\<the name's last component>".
[[nodiscard]] std::string windowsPipeName(const PipeSettings& settings);

// What a bare open of the pipe found. A server that fails the peer check of exchange() is Failed.
enum class ProbeResult { Running, NotRunning, Busy, Failed };

// Texts shared by every platform, so callers and users see the same failures.
namespace texts {
inline constexpr const char* kNotRunning = "VPN service not running";
inline constexpr const char* kBusy = "VPN service busy";
inline constexpr const char* kWriteTimeout = "IPC write timeout - service may be unresponsive";
inline constexpr const char* kReadTimeout = "IPC read timeout - service may be unresponsive";
inline constexpr const char* kEventFailed = "Failed to create event for IPC";
inline constexpr const char* kUntrustedPeer = "VPN service refused: the pipe's server is not the service's account";
[[nodiscard]] std::string connectFailed(long code);
[[nodiscard]] std::string writeWaitFailed(long code);
[[nodiscard]] std::string writeFailed(long code);
[[nodiscard]] std::string sendFailed(long code);
[[nodiscard]] std::string readWaitFailed(long code);
[[nodiscard]] std::string readFailed(long code);
[[nodiscard]] std::string receiveFailed(long code);
[[nodiscard]] std::string peerCheckFailed(long code);
}  // namespace texts

// Windows error codes that every platform reports for the same faults.
inline constexpr long kErrorBrokenPipe = 109;
inline constexpr long kErrorMoreData = 234;

// A reply longer than this is refused with kErrorMoreData.
inline constexpr std::size_t kMaxReplyBytes = 8191;

// One message-mode connection per exchange: one request, one reply, closed.
// Implementations keep no state between calls and may be used from several
// threads at once.
class PipeTransport {
 public:
  virtual ~PipeTransport() = default;

  // Opens the pipe, checks that its server runs as this user or as the system
  // account, writes the request as one message and reads one reply message.
  // On failure fills `error` with one of the texts above and returns false;
  // `reply` is written only on success.
  [[nodiscard]] virtual bool exchange(const std::string& request, std::string& reply, std::string& error) = 0;

  // Opens the pipe, checks its server as exchange() does and closes it without a message.
  [[nodiscard]] virtual ProbeResult probe() = 0;
};

// The transport of this platform.
[[nodiscard]] std::unique_ptr<PipeTransport> makePipeTransport(PipeSettings settings);

}  // namespace zelk::pipe
