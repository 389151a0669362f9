/*
 * Encodes events and errors as envelopes and sends them on the channel through the C messenger,
 * asking for no reply. Encoding comes before _send, so a value that fails to encode leaves the
 * stream as it was.
 */
#include "foundation/channels/native/event_sink.h"

#include "foundation/channels/standard_codec.h"

namespace zelk::channels::native {

EventSink::EventSink(const ZelkMessenger* messenger, std::string channel)
    : _messenger(messenger), _channel(std::move(channel)) {}

void EventSink::Success(const EncodableValue& event) {
  _send(StandardMethodCodec::encodeSuccessEnvelope(event), false);
}

void EventSink::Error(const std::string& code, const std::string& message, const EncodableValue& details) {
  _send(StandardMethodCodec::encodeErrorEnvelope(code, message, details), false);
}

// An empty message ends the stream.
void EventSink::EndOfStream() { _send({}, true); }

void EventSink::_send(const std::vector<std::uint8_t>& message, bool last) {
  // Held across the send too, so no event from another thread can follow the empty end message.
  const std::lock_guard lock(_mutex);
  if (_ended) {
    return;
  }
  _ended = last;
  _messenger->send(_messenger->host_data, _channel.c_str(), message.data(), message.size(), nullptr, nullptr);
}

}  // namespace zelk::channels::native
