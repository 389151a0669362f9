#pragma once

#include "foundation/channels/plugin_abi.h"
#include "foundation/channels/standard_codec.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zelk::testing {

// The application's side of the plugin interface without Qt, as a Windows program has it:
// one registrar and messenger whose "UI thread" is the thread that made the host. Messages
// to the plugin are dispatched on that thread while it waits in call(); replies, events and
// messages the plugin sends from any thread are queued and taken there in the order sent.
class WindowsPluginHost {
 public:
  using Bytes = std::vector<std::uint8_t>;
  // The answer to a call: an envelope, or nullopt when the plugin answered empty (no handler,
  // not implemented).
  using Reply = std::optional<channels::Envelope>;

  WindowsPluginHost();
  // Tells the plugin's registrars first, as the application does when it shuts down.
  ~WindowsPluginHost();
  WindowsPluginHost(const WindowsPluginHost&) = delete;
  WindowsPluginHost& operator=(const WindowsPluginHost&) = delete;

  [[nodiscard]] ZelkPluginRegistrar* registrar() { return &_registrar; }

  // Sends a method call on the channel and serves the queue until its reply comes.
  // Throws std::runtime_error when none came within `timeout`.
  Reply call(const std::string& channel, const std::string& method, const channels::EncodableValue& arguments = {},
             std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Queues a method call without serving the queue; its reply is taken by serveUntil.
  ZelkResponseId post(const std::string& channel, const std::string& method,
                      const channels::EncodableValue& arguments = {});
  [[nodiscard]] bool answered(ZelkResponseId id) const;
  // The reply of an answered call, once.
  Reply take(ZelkResponseId id);
  // The calls in the order their replies reached this thread.
  [[nodiscard]] std::vector<ZelkResponseId> answerOrder() const;
  // The longest that one queued task (a call handed to the plugin, a reply, an event) held this
  // thread: what the application's window would have waited for.
  [[nodiscard]] std::chrono::steady_clock::duration longestTask() const;
  // Serves the queue until `done` holds or `timeout` passed; the last value of `done`.
  bool serveUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

  // Every message the plugin sent on the channel so far, decoded as envelopes; an empty
  // message (the end of a stream) as nullopt.
  [[nodiscard]] std::vector<Reply> received(const std::string& channel) const;

 private:
  static int32_t _send(void* host, const char* channel, const uint8_t* message, size_t size, ZelkReplyCallback reply,
                       void* replyData);
  static void _setMessageHandler(void* host, const char* channel, ZelkMessageCallback handler, void* userData);
  static void _sendResponse(void* host, ZelkResponseId id, const uint8_t* response, size_t size);
  static void _addDestructionCallback(void* host, ZelkDestructionCallback callback, void* userData);

  void _post(std::function<void()> task);

  ZelkMessenger _messenger{};
  ZelkPluginRegistrar _registrar{};
  mutable std::mutex _mutex;
  std::condition_variable _wake;
  std::deque<std::function<void()>> _tasks;
  std::map<std::string, std::pair<ZelkMessageCallback, void*>> _handlers;
  std::vector<std::pair<ZelkDestructionCallback, void*>> _destruction;
  std::map<ZelkResponseId, std::optional<Bytes>> _responses;
  std::vector<ZelkResponseId> _answerOrder;
  std::chrono::steady_clock::duration _longestTask{};
  std::map<std::string, std::vector<Reply>> _received;
  ZelkResponseId _nextId = 1;
  bool _open = true;
};

}  // namespace zelk::testing
