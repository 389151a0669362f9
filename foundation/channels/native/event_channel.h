#pragma once

#include "foundation/channels/native/binary_messenger.h"
#include "foundation/channels/native/stream_handler.h"

#include <memory>
#include <string>

namespace zelk::channels::native {

// A named channel of events to the application. The application subscribes
// with the method call "listen" and unsubscribes with "cancel"; events travel
// as success envelopes, errors as error envelopes, the end as an empty message.
class EventChannel {
 public:
  // The messenger must outlive this object.
  EventChannel(BinaryMessenger* messenger, std::string name);

  // Hands the handler to the messenger, which owns it from then on: it serves
  // the channel after this object is gone, until it is replaced or the
  // registrar is destroyed. A null handler removes the channel's handler. A
  // "listen" while already listening cancels the earlier listener first; a
  // "cancel" with no listener is answered with the error "error".
  void SetStreamHandler(std::unique_ptr<StreamHandler> handler) const;

  [[nodiscard]] const std::string& name() const { return _name; }

 private:
  BinaryMessenger* _messenger;
  std::string _name;
};

}  // namespace zelk::channels::native
