/*
 * Puts std::function callbacks on top of the C messenger. An outgoing reply callback travels as a
 * heap pointer in the C user data until onReply takes it back. An incoming message is matched to
 * its handler by channel in _onMessage, and the handler's reply shares a PendingResponse that
 * answers on destruction if nobody did. Exceptions from callbacks are logged here, because they
 * must not unwind into the C caller.
 */
#include "foundation/channels/native/binary_messenger.h"

#include "foundation/channels/native/native_log.h"

#include <atomic>
#include <exception>

namespace zelk::channels::native {

namespace {

// One pending answer to the application; answers empty if dropped unanswered.
class PendingResponse {
 public:
  PendingResponse(const ZelkMessenger* messenger, ZelkResponseId id) : _messenger(messenger), _id(id) {}
  // Runs when the last copy of the reply is dropped; after a real answer the flag turns this call
  // into a no-op.
  ~PendingResponse() { respond(nullptr, 0); }
  PendingResponse(const PendingResponse&) = delete;
  PendingResponse& operator=(const PendingResponse&) = delete;

  void respond(const std::uint8_t* data, std::size_t size) {
    // The exchange lets one caller through even when two threads answer at once: the first sees
    // false and sends, the other sees true and returns.
    if (_answered.exchange(true)) {
      return;
    }
    _messenger->send_response(_messenger->host_data, _id, data, size);
  }

 private:
  const ZelkMessenger* _messenger;
  ZelkResponseId _id;
  std::atomic<bool> _answered{false};
};

void onReply(void* userData, const std::uint8_t* reply, std::size_t size) {
  // Ownership is taken back before the call, so the callback is freed even if it throws.
  std::unique_ptr<BinaryMessenger::BinaryReply> callback(static_cast<BinaryMessenger::BinaryReply*>(userData));
  try {
    (*callback)(reply, size);
  } catch (const std::exception& error) {
    logNative("reply callback threw: ", error.what());
  } catch (...) {
    logNative("reply callback threw", "");
  }
}

}  // namespace

BinaryMessenger::BinaryMessenger(const ZelkMessenger* messenger) : _messenger(messenger) {}

BinaryMessenger::~BinaryMessenger() {
  std::map<std::string, std::shared_ptr<BinaryMessageHandler>> handlers;
  {
    const std::lock_guard lock(_mutex);
    // Swapped out under the lock so that the host is called without it. The handlers stay alive in
    // the local map until the host has dropped every registration.
    handlers.swap(_handlers);
  }
  for (const auto& [channel, handler] : handlers) {
    _messenger->set_message_handler(_messenger->host_data, channel.c_str(), nullptr, nullptr);
  }
}

bool BinaryMessenger::Send(const std::string& channel, const std::uint8_t* message, std::size_t size,
                           BinaryReply reply) const {
  if (!reply) {
    return _messenger->send(_messenger->host_data, channel.c_str(), message, size, nullptr, nullptr) != 0;
  }
  auto* callback = new BinaryReply(std::move(reply));
  if (_messenger->send(_messenger->host_data, channel.c_str(), message, size, &onReply, callback) == 0) {
    // A refused send never calls onReply, so the callback is still owned here; after an accepted
    // one onReply frees it.
    delete callback;
    return false;
  }
  return true;
}

bool BinaryMessenger::Send(const std::string& channel, const std::vector<std::uint8_t>& message,
                           BinaryReply reply) const {
  return Send(channel, message.data(), message.size(), std::move(reply));
}

void BinaryMessenger::SetMessageHandler(const std::string& channel, BinaryMessageHandler handler) {
  // Read before the handler is moved from, because its state afterwards is unspecified.
  const bool install = static_cast<bool>(handler);
  {
    const std::lock_guard lock(_mutex);
    if (install) {
      _handlers[channel] = std::make_shared<BinaryMessageHandler>(std::move(handler));
    } else {
      _handlers.erase(channel);
    }
  }
  // The host is given the same function and object for every channel. The map is updated first, so
  // a message arriving after this call finds its handler.
  _messenger->set_message_handler(_messenger->host_data, channel.c_str(), install ? &_onMessage : nullptr,
                                  install ? this : nullptr);
}

void BinaryMessenger::_onMessage(void* userData, const char* channel, const std::uint8_t* message, std::size_t size,
                                 ZelkResponseId responseId) {
  auto* self = static_cast<BinaryMessenger*>(userData);
  // Created before the lookup, so a channel without a handler gets its empty answer when this is
  // dropped on return.
  auto pending = std::make_shared<PendingResponse>(self->_messenger, responseId);
  std::shared_ptr<BinaryMessageHandler> handler;
  {
    // Released before the handler runs; the mutex is not recursive, so a handler calling
    // SetMessageHandler would otherwise deadlock.
    const std::lock_guard lock(self->_mutex);
    if (const auto it = self->_handlers.find(channel); it != self->_handlers.end()) {
      // Copied so the handler may replace itself while it runs.
      handler = it->second;
    }
  }
  if (!handler) {
    return;
  }
  try {
    (*handler)(message, size,
               [pending](const std::uint8_t* data, std::size_t length) { pending->respond(data, length); });
  } catch (const std::exception& error) {
    logNative("message handler threw: ", error.what());
  } catch (...) {
    logNative("message handler threw", "");
  }
}

}  // namespace zelk::channels::native
