#pragma once

#include "foundation/channels/encodable_value.h"
#include "foundation/channels/plugin_host.h"

#include <QCoroTask>
#include <QPointer>

#include <functional>
#include <string>

namespace zelk::channels {

// The application's side of a named method channel, in the standard method codec.
class MethodChannel {
 public:
  MethodChannel(PluginHost& host, std::string name);

  // Calls the method on the native side and gives its success value. Throws
  // PlatformException for an error answer, MissingPluginException when no
  // native side answers (or the host is gone), and CodecError for an answer
  // that cannot be decoded.
  [[nodiscard]] QCoro::Task<EncodableValue> invokeMethod(std::string method, EncodableValue arguments = {}) const;

  // Answers the calls a plugin makes on this channel: the handler's value as the success
  // reply; a thrown PlatformException as that error, any other exception as the error
  // "error". Replaces an earlier handler of the channel; an empty one removes it. A message
  // that is not a method call is answered with the error "bad_call".
  using MethodCallHandler = std::function<QCoro::Task<EncodableValue>(std::string method, EncodableValue arguments)>;
  void setMethodCallHandler(MethodCallHandler handler) const;

  [[nodiscard]] const std::string& name() const { return _name; }

 private:
  QPointer<PluginHost> _host;
  std::string _name;
};

}  // namespace zelk::channels
