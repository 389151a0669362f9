#pragma once

#include "foundation/channels/encodable_value.h"
#include "foundation/channels/plugin_abi.h"

#include <mutex>
#include <string>

namespace zelk::channels::native {

// The stream of events to the application's listener on one event channel.
// Callable from any thread; events keep their order. After EndOfStream nothing
// more is sent. Events sent after the application shut down are dropped.
class EventSink {
 public:
  EventSink(const ZelkMessenger* messenger, std::string channel);
  EventSink(const EventSink&) = delete;
  EventSink& operator=(const EventSink&) = delete;

  // Throws CodecError (and sends nothing) when the value cannot be encoded.
  void Success(const EncodableValue& event = {});
  void Error(const std::string& code, const std::string& message = "", const EncodableValue& details = {});
  void EndOfStream();

 private:
  void _send(const std::vector<std::uint8_t>& message, bool last);

  const ZelkMessenger* _messenger;
  std::string _channel;
  std::mutex _mutex;
  bool _ended = false;
};

}  // namespace zelk::channels::native
