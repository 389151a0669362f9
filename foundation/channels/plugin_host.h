#pragma once

#include "foundation/channels/plugin_abi.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace zelk::channels {

namespace detail {
struct HostCore;
}

class PluginLoadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The application's messenger and registrar for native plugins.
//
// Lives on the UI thread, and every public member is called there. Messages
// to a plugin reach its handler on the UI thread, posted (never inside send()).
// Whatever a plugin sends from any of its threads (replies, events, messages)
// is copied and delivered on the UI thread in the order it was sent; nothing
// is delivered once the host is gone.
class PluginHost : public QObject {
  Q_OBJECT

 public:
  using Bytes = std::vector<std::uint8_t>;
  // The native side's answer: empty bytes when it has no handler for the
  // channel, nullopt when the host was destroyed before the answer came.
  using ReplyCallback = std::function<void(std::optional<Bytes> reply)>;
  // Answers one message from a plugin; only the first call counts, and a reply
  // dropped unanswered answers empty.
  using AppReply = std::function<void(Bytes reply)>;
  using AppMessageHandler = std::function<void(Bytes message, AppReply reply)>;
  // Registers a plugin linked into this process, as a loaded library would.
  using Registration = std::function<void(ZelkPluginRegistrar* registrar)>;

  explicit PluginHost(QObject* parent = nullptr);
  // Tells the plugins' registrars first, then answers every waiting send with
  // nullopt (posted to the application object).
  ~PluginHost() override;

  // Loads the shared library at the path and calls its exported registration
  // function with a registrar of this host. The library is never unloaded
  // once registered. Throws PluginLoadError when the file cannot be loaded or
  // lacks the export.
  void load(const QString& path);
  void registerPlugin(const Registration& registration);

  // Sends a message to the native handler of the channel.
  void send(const std::string& channel, Bytes message, ReplyCallback onReply = {});

  // Installs the application's handler for messages that plugins send on the
  // channel, replacing any earlier one; an empty handler removes it. Without a
  // handler such messages are answered empty.
  void setMessageHandler(const std::string& channel, AppMessageHandler handler);

 private:
  friend struct detail::HostCore;

  void _dispatchToNative(const std::string& channel, const Bytes& message, ZelkResponseId id);
  void _drainOne();
  void _resolve(ZelkResponseId id, std::optional<Bytes> reply);

  detail::HostCore* _core;
  ZelkResponseId _nextId = 1;
  std::map<ZelkResponseId, ReplyCallback> _pending;
  std::map<std::string, AppMessageHandler> _appHandlers;
};

}  // namespace zelk::channels
