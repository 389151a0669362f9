#pragma once

#include "foundation/channels/plugin_abi.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zelk::channels::native {

// The plugin's view of the application's messenger.
class BinaryMessenger {
 public:
  // Answers one message. Callable from any thread; only the first call counts.
  // When every copy is dropped unanswered the application gets an empty reply
  // ("not implemented"), so it never waits forever.
  using BinaryReply = std::function<void(const std::uint8_t* data, std::size_t size)>;
  // Called on the UI thread for each message from the application.
  using BinaryMessageHandler = std::function<void(const std::uint8_t* message, std::size_t size, BinaryReply reply)>;

  explicit BinaryMessenger(const ZelkMessenger* messenger);
  // Removes every handler this messenger installed.
  ~BinaryMessenger();
  BinaryMessenger(const BinaryMessenger&) = delete;
  BinaryMessenger& operator=(const BinaryMessenger&) = delete;

  // Sends to the application's handler for the channel; any thread. The reply,
  // when given, comes on the UI thread (empty when the application has no
  // handler). False when the application has shut down; the reply is then
  // never called.
  bool Send(const std::string& channel, const std::uint8_t* message, std::size_t size,
            BinaryReply reply = nullptr) const;
  bool Send(const std::string& channel, const std::vector<std::uint8_t>& message, BinaryReply reply = nullptr) const;

  // Installs the handler for the channel, replacing any earlier one; an empty
  // handler removes it. Call on the UI thread.
  void SetMessageHandler(const std::string& channel, BinaryMessageHandler handler);

  // The C messenger, which outlives this object (replies and event sinks use it).
  [[nodiscard]] const ZelkMessenger* raw() const { return _messenger; }

 private:
  static void _onMessage(void* userData, const char* channel, const std::uint8_t* message, std::size_t size,
                         ZelkResponseId responseId);

  const ZelkMessenger* _messenger;
  std::mutex _mutex;
  std::map<std::string, std::shared_ptr<BinaryMessageHandler>> _handlers;
};

}  // namespace zelk::channels::native
