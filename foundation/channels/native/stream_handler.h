#pragma once

#include "foundation/channels/encodable_value.h"
#include "foundation/channels/native/event_sink.h"

#include <memory>
#include <string>

namespace zelk::channels::native {

struct StreamHandlerError {
  std::string code;
  std::string message;
  EncodableValue details;

  friend bool operator==(const StreamHandlerError&, const StreamHandlerError&) = default;
};

// Serves one event channel. Both operations run on the UI thread.
class StreamHandler {
 public:
  virtual ~StreamHandler() = default;

  // A listener subscribed; the handler takes the sink and may send on it from
  // any thread. Null for success; an error is returned to the listener.
  virtual std::unique_ptr<StreamHandlerError> OnListen(const EncodableValue& arguments,
                                                       std::unique_ptr<EventSink> events) = 0;
  // The listener unsubscribed (or a new one is about to subscribe).
  virtual std::unique_ptr<StreamHandlerError> OnCancel(const EncodableValue& arguments) = 0;
};

}  // namespace zelk::channels::native
