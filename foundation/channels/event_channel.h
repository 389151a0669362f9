#pragma once

#include "foundation/async/subscription.h"
#include "foundation/channels/encodable_value.h"
#include "foundation/channels/platform_exception.h"
#include "foundation/channels/plugin_host.h"

#include <QPointer>

#include <functional>
#include <string>

namespace zelk::channels {

// The application's side of a named event channel.
class EventChannel {
 public:
  using EventHandler = std::function<void(const EncodableValue& event)>;
  // Error events and a failed subscription arrive as PlatformException; a
  // channel without a native side as MissingPluginException.
  using ErrorHandler = std::function<void(const ChannelException& error)>;
  using DoneHandler = std::function<void()>;

  EventChannel(PluginHost& host, std::string name);

  // Subscribes by sending "listen" with the arguments; events then arrive on
  // the UI thread until the stream ends (onDone) or the subscription is
  // cancelled or destroyed, which sends "cancel". One listener per channel: a
  // second listen supersedes the first, which then receives nothing more and
  // whose cancel does nothing.
  [[nodiscard]] async::Subscription listen(EventHandler onEvent, ErrorHandler onError = {}, DoneHandler onDone = {},
                                           EncodableValue arguments = {}) const;

  [[nodiscard]] const std::string& name() const { return _name; }

 private:
  QPointer<PluginHost> _host;
  std::string _name;
};

}  // namespace zelk::channels
