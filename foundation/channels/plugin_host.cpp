/*
 * Connects the application to native plugins through the C interface, with the UI thread as the
 * meeting point. Calls to a plugin are posted, given an id and kept in _pending until a response
 * with that id arrives. Messages and responses from plugins may come on any thread; they are
 * copied into the core's queue and drained one by one on the host's thread. The core is shared
 * with the plugins and outlives the host, and its null host pointer marks shutdown. The core's
 * mutex guards its state but is released before plugin or application callbacks run, since these
 * may call back in.
 */
#include "foundation/channels/plugin_host.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibrary>
#include <QLoggingCategory>
#include <QMetaObject>

#include <deque>
#include <memory>
#include <mutex>
#include <variant>

namespace zelk::channels {

namespace {
Q_LOGGING_CATEGORY(lcPluginHost, "zelk.channels.host")
}

namespace detail {

// What a plugin sent from any thread, waiting for the UI thread.
struct InboundMessage {
  std::string channel;
  PluginHost::Bytes message;
  ZelkReplyCallback reply;
  void* replyUserData;
};
struct InboundResponse {
  ZelkResponseId id;
  PluginHost::Bytes response;
};
using InboundItem = std::variant<InboundMessage, InboundResponse>;

// The part of a host that plugins point at. Plugins may keep the messenger and
// registrars (and use them from their threads) for the life of the process, so
// a core outlives its host: once the host is gone every call does nothing.
struct HostCore {
  std::mutex mutex;
  // Set and cleared under the mutex. Whoever holds the mutex and sees it non-null may post to the
  // host, because the destructor must take the same mutex before it can go on.
  PluginHost* host = nullptr;
  ZelkMessenger messenger{};
  std::map<std::string, std::pair<ZelkMessageCallback, void*>> nativeHandlers;
  std::vector<std::pair<ZelkDestructionCallback, void*>> destructionCallbacks;
  std::deque<InboundItem> inbound;
  std::deque<std::unique_ptr<ZelkPluginRegistrar>> registrars;

  // Called with the mutex held; one posted drain per queued item keeps the order.
  void enqueue(InboundItem item) {
    // Messages and responses share one queue, so a plugin that sends an event and then a response
    // has them handled in that order: the first drain takes the event, the second the response.
    inbound.push_back(std::move(item));
    PluginHost* target = host;
    // Qt discards calls still posted to an object that is destroyed, so a drain never runs on a
    // dead host; the destructor deals with the items left in the queue.
    QMetaObject::invokeMethod(
        target, [target] { target->_drainOne(); }, Qt::QueuedConnection);
  }

  static HostCore* of(void* hostData) { return static_cast<HostCore*>(hostData); }

  static int32_t send(void* hostData, const char* channel, const uint8_t* message, size_t size, ZelkReplyCallback reply,
                      void* replyUserData) {
    auto* core = of(hostData);
    if (channel == nullptr || (message == nullptr && size != 0)) {
      return 0;
    }
    const std::lock_guard lock(core->mutex);
    if (core->host == nullptr) {
      return 0;
    }
    core->enqueue(InboundMessage{channel, PluginHost::Bytes(message, message + size), reply, replyUserData});
    return 1;
  }

  static void setMessageHandler(void* hostData, const char* channel, ZelkMessageCallback handler, void* userData) {
    auto* core = of(hostData);
    if (channel == nullptr) {
      return;
    }
    const std::lock_guard lock(core->mutex);
    if (handler != nullptr) {
      core->nativeHandlers[channel] = {handler, userData};
    } else {
      core->nativeHandlers.erase(channel);
    }
  }

  static void sendResponse(void* hostData, ZelkResponseId id, const uint8_t* response, size_t size) {
    auto* core = of(hostData);
    if (response == nullptr && size != 0) {
      // Treated as an empty response, which means "not implemented", so the waiting call still
      // ends.
      size = 0;
    }
    const std::lock_guard lock(core->mutex);
    if (core->host == nullptr) {
      return;
    }
    core->enqueue(InboundResponse{id, PluginHost::Bytes(response, response + size)});
  }

  static void addDestructionCallback(void* hostData, ZelkDestructionCallback callback, void* userData) {
    auto* core = of(hostData);
    if (callback == nullptr) {
      return;
    }
    const std::lock_guard lock(core->mutex);
    if (core->host != nullptr) {
      core->destructionCallbacks.emplace_back(callback, userData);
    }
  }
};

}  // namespace detail

namespace {

using detail::HostCore;

// Cores are never freed (see HostCore); kept here so they stay reachable.
HostCore* makeCore() {
  static auto* mutex = new std::mutex;
  // Holds pointers, so growing the vector never moves a core. Plugins keep the addresses of the
  // core and of its messenger.
  static auto* cores = new std::vector<std::unique_ptr<HostCore>>;
  auto core = std::make_unique<HostCore>();
  core->messenger.struct_size = sizeof(ZelkMessenger);
  core->messenger.abi_version = ZELK_PLUGIN_ABI_VERSION;
  core->messenger.host_data = core.get();
  core->messenger.send = &HostCore::send;
  core->messenger.set_message_handler = &HostCore::setMessageHandler;
  core->messenger.send_response = &HostCore::sendResponse;
  const std::lock_guard lock(*mutex);
  cores->push_back(std::move(core));
  return cores->back().get();
}

// Answers a plugin's message exactly once, empty when dropped unanswered.
class PluginReply {
 public:
  PluginReply(ZelkReplyCallback callback, void* userData) : _callback(callback), _userData(userData) {}
  ~PluginReply() { answer({}); }
  PluginReply(const PluginReply&) = delete;
  PluginReply& operator=(const PluginReply&) = delete;

  void answer(const PluginHost::Bytes& reply) {
    // The callback is cleared before it is called, so a second answer, or the destructor after an
    // answer, does nothing.
    if (auto callback = std::exchange(_callback, nullptr)) {
      callback(_userData, reply.data(), reply.size());
    }
  }

 private:
  ZelkReplyCallback _callback;
  void* _userData;
};

}  // namespace

PluginHost::PluginHost(QObject* parent) : QObject(parent), _core(makeCore()) {
  const std::lock_guard lock(_core->mutex);
  _core->host = this;
}

// Shuts down in a fixed order: stop accepting calls, let plugins tear down, answer their
// undelivered messages, forget their handlers, then end the application's own pending calls.
PluginHost::~PluginHost() {
  std::vector<std::pair<ZelkDestructionCallback, void*>> callbacks;
  std::deque<detail::InboundItem> undelivered;
  {
    const std::lock_guard lock(_core->mutex);
    // From here on, sends from plugin threads return 0 and responses are ignored, so nothing is
    // added to the queue taken below.
    _core->host = nullptr;
    callbacks.swap(_core->destructionCallbacks);
    undelivered.swap(_core->inbound);
  }
  for (const auto& [callback, userData] : callbacks) {
    // Runs without the mutex, because a plugin that removes its handlers here goes through
    // setMessageHandler, which locks it.
    callback(userData);
  }
  for (auto& item : undelivered) {
    // These messages were accepted with a return of 1, so each reply callback is still owed its
    // one call. Undelivered responses need nothing here: their calls are still in _pending and end
    // below.
    if (auto* message = std::get_if<detail::InboundMessage>(&item); message != nullptr && message->reply != nullptr) {
      message->reply(message->replyUserData, nullptr, 0);
    }
  }
  {
    const std::lock_guard lock(_core->mutex);
    _core->nativeHandlers.clear();
  }
  // Posted, so no caller resumes inside this destructor.
  for (auto& [id, callback] : _pending) {
    // The caller gets no value, unlike the empty bytes it gets when nothing handles the channel.
    if (callback) {
      QMetaObject::invokeMethod(
          QCoreApplication::instance(), [callback = std::move(callback)] { callback(std::nullopt); },
          Qt::QueuedConnection);
    }
  }
}

void PluginHost::load(const QString& path) {
  if (!QFileInfo::exists(path)) {
    throw PluginLoadError("plugin library not found: " + path.toStdString());
  }
  // Destroying a QLibrary does not unload the library, so the plugin's code stays loaded after
  // this function returns.
  QLibrary library(path);
  if (!library.load()) {
    throw PluginLoadError("cannot load plugin library " + path.toStdString() + ": " +
                          library.errorString().toStdString());
  }
  auto entry = reinterpret_cast<ZelkPluginRegisterWithRegistrarFunction>(library.resolve(ZELK_PLUGIN_REGISTER_SYMBOL));
  if (entry == nullptr) {
    // Nothing has been registered yet, so no pointer into the library is left behind.
    library.unload();
    throw PluginLoadError("plugin library " + path.toStdString() + " does not export " + ZELK_PLUGIN_REGISTER_SYMBOL);
  }
  qCInfo(lcPluginHost) << "registering plugin" << path;
  registerPlugin(entry);
}

void PluginHost::registerPlugin(const Registration& registration) {
  auto registrar = std::make_unique<ZelkPluginRegistrar>();
  registrar->struct_size = sizeof(ZelkPluginRegistrar);
  registrar->abi_version = ZELK_PLUGIN_ABI_VERSION;
  registrar->messenger = &_core->messenger;
  registrar->host_data = _core;
  registrar->add_destruction_callback = &HostCore::addDestructionCallback;
  ZelkPluginRegistrar* handle = registrar.get();
  {
    const std::lock_guard lock(_core->mutex);
    // Owned by the core and not by the host, because the plugin may keep the handle after the host
    // is gone.
    _core->registrars.push_back(std::move(registrar));
  }
  // Called with the mutex released, as the plugin will usually install handlers and a destruction
  // callback from here, and both take it.
  registration(handle);
}

// Must be called on the host's thread, since _pending and _nextId have no lock. The call is
// recorded before it is posted, so if the host is destroyed first, the destructor still finds it
// and ends it with no value.
void PluginHost::send(const std::string& channel, Bytes message, ReplyCallback onReply) {
  const ZelkResponseId id = _nextId++;
  _pending.emplace(id, std::move(onReply));
  QMetaObject::invokeMethod(
      this, [this, channel, message = std::move(message), id] { _dispatchToNative(channel, message, id); },
      Qt::QueuedConnection);
}

void PluginHost::setMessageHandler(const std::string& channel, AppMessageHandler handler) {
  if (handler) {
    _appHandlers[channel] = std::move(handler);
  } else {
    _appHandlers.erase(channel);
  }
}

void PluginHost::_dispatchToNative(const std::string& channel, const Bytes& message, ZelkResponseId id) {
  // The handler is copied out so the mutex is free while the plugin runs; it may answer at once
  // through sendResponse, which locks it.
  std::pair<ZelkMessageCallback, void*> handler{nullptr, nullptr};
  {
    const std::lock_guard lock(_core->mutex);
    if (const auto it = _core->nativeHandlers.find(channel); it != _core->nativeHandlers.end()) {
      handler = it->second;
    }
  }
  if (handler.first == nullptr) {
    // Empty bytes are also what a plugin sends for "not implemented", so the caller sees both
    // cases alike.
    _resolve(id, Bytes{});
    return;
  }
  handler.first(handler.second, channel.c_str(), message.data(), message.size(), id);
}

void PluginHost::_drainOne() {
  std::optional<detail::InboundItem> item;
  {
    const std::lock_guard lock(_core->mutex);
    if (_core->inbound.empty()) {
      return;
    }
    item = std::move(_core->inbound.front());
    _core->inbound.pop_front();
  }
  if (auto* response = std::get_if<detail::InboundResponse>(&*item)) {
    _resolve(response->id, std::move(response->response));
    return;
  }
  auto& message = std::get<detail::InboundMessage>(*item);
  // Shared with the answer callback given to the application, which may keep it and answer later.
  // When the last copy goes unanswered, PluginReply sends the empty reply.
  std::shared_ptr<PluginReply> reply;
  if (message.reply != nullptr) {
    reply = std::make_shared<PluginReply>(message.reply, message.replyUserData);
  }
  const auto it = _appHandlers.find(message.channel);
  if (it == _appHandlers.end()) {
    return;  // the reply, if any, answers empty as it goes
  }
  // Copied so the handler may replace itself while it runs.
  const AppMessageHandler handler = it->second;
  handler(std::move(message.message), [reply](Bytes answer) {
    if (reply) {
      reply->answer(answer);
    }
  });
}

void PluginHost::_resolve(ZelkResponseId id, std::optional<Bytes> reply) {
  const auto it = _pending.find(id);
  // An id leaves _pending with its first response, so a second response for the same id ends here.
  if (it == _pending.end()) {
    qCWarning(lcPluginHost) << "dropped a response nobody waits for" << id;
    return;
  }
  // Taken out and erased before the call, so the callback may itself call send, which changes
  // _pending.
  const ReplyCallback callback = std::move(it->second);
  _pending.erase(it);
  if (callback) {
    callback(std::move(reply));
  }
}

}  // namespace zelk::channels
