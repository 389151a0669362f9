/*
 * Plays the host behind a C plugin interface: static functions receive the plugin's calls, recover
 * the object from the host pointer and turn messages and responses into tasks on one queue.
 * serveUntil() runs those tasks one at a time on the calling thread, and call() is post(),
 * serveUntil() and take() in a row. _mutex guards the queue, handlers, replies and records. It is
 * released while a task, a plugin callback or a done() check runs, because these may lock it
 * again.
 */
#include "testing/windows/windows_plugin_host.h"

#include <algorithm>
#include <stdexcept>

namespace zelk::testing {

using channels::StandardMethodCodec;

namespace {

WindowsPluginHost* of(void* host) { return static_cast<WindowsPluginHost*>(host); }

WindowsPluginHost::Reply decode(const WindowsPluginHost::Bytes& bytes) {
  // Empty bytes stand for an answer without an envelope, so they must not reach the decoder.
  if (bytes.empty()) {
    return std::nullopt;
  }
  return StandardMethodCodec::decodeEnvelope(bytes);
}

}  // namespace

WindowsPluginHost::WindowsPluginHost() {
  _messenger.struct_size = sizeof(ZelkMessenger);
  _messenger.abi_version = ZELK_PLUGIN_ABI_VERSION;
  // host_data and the registrar's messenger pointer lead into this object, so it must keep its
  // address while a plugin holds the registrar.
  _messenger.host_data = this;
  _messenger.send = &WindowsPluginHost::_send;
  _messenger.set_message_handler = &WindowsPluginHost::_setMessageHandler;
  _messenger.send_response = &WindowsPluginHost::_sendResponse;
  _registrar.struct_size = sizeof(ZelkPluginRegistrar);
  _registrar.abi_version = ZELK_PLUGIN_ABI_VERSION;
  _registrar.messenger = &_messenger;
  _registrar.host_data = this;
  _registrar.add_destruction_callback = &WindowsPluginHost::_addDestructionCallback;
}

WindowsPluginHost::~WindowsPluginHost() {
  std::vector<std::pair<ZelkDestructionCallback, void*>> callbacks;
  {
    std::lock_guard lock(_mutex);
    // Swapped out so that the callbacks run without the lock, in the order they were added. The
    // host is still open at that point, so a callback may use the messenger.
    callbacks.swap(_destruction);
  }
  for (const auto& [callback, userData] : callbacks) {
    callback(userData);
  }
  // From now on the plugin's threads reach a host that does nothing.
  std::lock_guard lock(_mutex);
  _open = false;
  _handlers.clear();
  _tasks.clear();
}

void WindowsPluginHost::_post(std::function<void()> task) {
  // The caller already holds _mutex; locking it here would deadlock, since std::mutex is not
  // recursive.
  _tasks.push_back(std::move(task));
  _wake.notify_all();
}

ZelkResponseId WindowsPluginHost::post(const std::string& channel, const std::string& method,
                                       const channels::EncodableValue& arguments) {
  const Bytes message = StandardMethodCodec::encodeMethodCall(method, arguments);
  std::lock_guard lock(_mutex);
  const ZelkResponseId id = _nextId++;
  // A slot holding nullopt means posted but unanswered; empty Bytes mean answered with nothing.
  _responses[id] = std::nullopt;
  // Dispatched from the queue, never inside post() itself, as the application posts it.
  _post([this, channel, message, id] {
    std::pair<ZelkMessageCallback, void*> handler{nullptr, nullptr};
    {
      std::lock_guard inner(_mutex);
      // Looked up when the task runs, so a handler set after post() but before dispatch still gets
      // the call.
      if (const auto it = _handlers.find(channel); it != _handlers.end()) {
        handler = it->second;
      }
    }
    if (handler.first == nullptr) {
      std::lock_guard inner(_mutex);
      _responses[id] = Bytes{};
      _answerOrder.push_back(id);
      return;
    }
    // Called unlocked because the plugin may answer at once through _sendResponse, which takes
    // _mutex.
    handler.first(handler.second, channel.c_str(), message.data(), message.size(), id);
  });
  return id;
}

bool WindowsPluginHost::answered(ZelkResponseId id) const {
  std::lock_guard lock(_mutex);
  const auto it = _responses.find(id);
  return it != _responses.end() && it->second.has_value();
}

WindowsPluginHost::Reply WindowsPluginHost::take(ZelkResponseId id) {
  std::lock_guard lock(_mutex);
  const auto it = _responses.find(id);
  if (it == _responses.end() || !it->second) {
    throw std::runtime_error("no reply to call " + std::to_string(id));
  }
  const Bytes reply = *it->second;
  _responses.erase(it);
  return decode(reply);
}

std::vector<ZelkResponseId> WindowsPluginHost::answerOrder() const {
  std::lock_guard lock(_mutex);
  return _answerOrder;
}

std::chrono::steady_clock::duration WindowsPluginHost::longestTask() const {
  std::lock_guard lock(_mutex);
  return _longestTask;
}

WindowsPluginHost::Reply WindowsPluginHost::call(const std::string& channel, const std::string& method,
                                                 const channels::EncodableValue& arguments,
                                                 std::chrono::milliseconds timeout) {
  const ZelkResponseId id = post(channel, method, arguments);
  if (!serveUntil([&] { return answered(id); }, timeout)) {
    throw std::runtime_error("no reply to " + method + " on " + channel);
  }
  return take(id);
}

bool WindowsPluginHost::serveUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (done()) {
      return true;
    }
    std::function<void()> task;
    {
      std::unique_lock lock(_mutex);
      // The predicate is tested even past the deadline, so tasks already queued still run and a
      // timeout is reported only when the queue is empty. With a timeout of 20 ms and one queued
      // task of 50 ms, done() is checked again after the task and can still give true.
      if (!_wake.wait_until(lock, deadline, [this] { return !_tasks.empty(); })) {
        // done() may lock _mutex itself, as answered() does.
        lock.unlock();
        return done();
      }
      task = std::move(_tasks.front());
      _tasks.pop_front();
    }
    const auto began = std::chrono::steady_clock::now();
    task();
    const auto took = std::chrono::steady_clock::now() - began;
    std::lock_guard lock(_mutex);
    _longestTask = std::max(_longestTask, took);
  }
}

std::vector<WindowsPluginHost::Reply> WindowsPluginHost::received(const std::string& channel) const {
  std::lock_guard lock(_mutex);
  const auto it = _received.find(channel);
  return it == _received.end() ? std::vector<Reply>{} : it->second;
}

int32_t WindowsPluginHost::_send(void* host, const char* channel, const uint8_t* message, size_t size,
                                 ZelkReplyCallback reply, void* replyData) {
  auto* self = of(host);
  std::lock_guard lock(self->_mutex);
  if (!self->_open || channel == nullptr) {
    return 0;
  }
  // Channel and bytes are copied because the task runs later from the queue, when the plugin's
  // buffers may be gone.
  self->_post([self, name = std::string(channel), bytes = Bytes(message, message + size), reply, replyData] {
    {
      std::lock_guard inner(self->_mutex);
      self->_received[name].push_back(decode(bytes));
    }
    // The application has no handler for what the plugin sends: it answers empty.
    if (reply != nullptr) {
      reply(replyData, nullptr, 0);
    }
  });
  return 1;
}

void WindowsPluginHost::_setMessageHandler(void* host, const char* channel, ZelkMessageCallback handler,
                                           void* userData) {
  auto* self = of(host);
  std::lock_guard lock(self->_mutex);
  if (channel == nullptr || !self->_open) {
    return;
  }
  if (handler != nullptr) {
    self->_handlers[channel] = {handler, userData};
  } else {
    self->_handlers.erase(channel);
  }
}

void WindowsPluginHost::_sendResponse(void* host, ZelkResponseId id, const uint8_t* response, size_t size) {
  auto* self = of(host);
  std::lock_guard lock(self->_mutex);
  if (!self->_open) {
    return;
  }
  Bytes bytes = response != nullptr ? Bytes(response, response + size) : Bytes{};
  // Queued even when sent from the dispatching thread itself, so call() sees the answer only after
  // the handler has returned.
  self->_post([self, id, bytes = std::move(bytes)] {
    std::lock_guard inner(self->_mutex);
    auto& slot = self->_responses[id];
    // The first response wins: while it waits to be taken, a second one for the same id changes
    // neither the reply nor the order.
    if (!slot.has_value()) {
      slot = bytes;
      self->_answerOrder.push_back(id);
    }
  });
}

void WindowsPluginHost::_addDestructionCallback(void* host, ZelkDestructionCallback callback, void* userData) {
  auto* self = of(host);
  std::lock_guard lock(self->_mutex);
  if (callback != nullptr && self->_open) {
    self->_destruction.emplace_back(callback, userData);
  }
}

}  // namespace zelk::testing
