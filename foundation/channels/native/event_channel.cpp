/*
 * Serves an event channel by installing one message handler that decodes each message as a method
 * call and turns "listen" and "cancel" into calls on a StreamHandler. The stream handler and the
 * listening flag sit in a state shared with the installed closure, so they need nothing from the
 * EventChannel once it is set up. The envelope sent back tells only whether the request worked;
 * events go separately, through the EventSink made for each "listen".
 */
#include "foundation/channels/native/event_channel.h"

#include "foundation/channels/native/method_channel.h"
#include "foundation/channels/standard_codec.h"

namespace zelk::channels::native {

namespace {

std::vector<std::uint8_t> replyFor(const std::unique_ptr<StreamHandlerError>& error) {
  if (error) {
    return StandardMethodCodec::encodeErrorEnvelope(error->code, error->message, error->details);
  }
  return StandardMethodCodec::encodeSuccessEnvelope();
}

struct StreamState {
  std::unique_ptr<StreamHandler> handler;
  bool listening = false;
};

}  // namespace

EventChannel::EventChannel(BinaryMessenger* messenger, std::string name)
    : _messenger(messenger), _name(std::move(name)) {}

void EventChannel::SetStreamHandler(std::unique_ptr<StreamHandler> handler) const {
  if (!handler) {
    _messenger->SetMessageHandler(_name, nullptr);
    return;
  }
  auto state = std::make_shared<StreamState>();
  state->handler = std::move(handler);
  // Sinks get the C messenger, which stays valid for the life of the process, so a plugin thread
  // may still hold one after the registrar is gone.
  const ZelkMessenger* raw = _messenger->raw();
  _messenger->SetMessageHandler(_name, [state, raw, channel = _name](const std::uint8_t* message, std::size_t size,
                                                                     BinaryMessenger::BinaryReply reply) {
    DecodedMethodCall call;
    try {
      call = StandardMethodCodec::decodeMethodCall({message, size});
    } catch (const CodecError& error) {
      const auto envelope = StandardMethodCodec::encodeErrorEnvelope(MethodChannel::kInvalidMessageCode, error.what());
      reply(envelope.data(), envelope.size());
      return;
    }
    std::vector<std::uint8_t> envelope;
    if (call.method == "listen") {
      if (state->listening) {
        // The old listener is being replaced, so its cancel gets null arguments and any error from
        // it is dropped; the reply belongs to the new listener.
        state->listening = false;
        (void)state->handler->OnCancel({});
      }
      auto error = state->handler->OnListen(call.arguments, std::make_unique<EventSink>(raw, channel));
      // A refused "listen" leaves the flag false, so a "cancel" after it gets the error below and
      // never reaches OnCancel.
      state->listening = error == nullptr;
      envelope = replyFor(error);
    } else if (call.method == "cancel") {
      if (!state->listening) {
        envelope = StandardMethodCodec::encodeErrorEnvelope("error", std::string("No active stream to cancel"));
      } else {
        state->listening = false;
        envelope = replyFor(state->handler->OnCancel(call.arguments));
      }
    }
    // Any other method stays unanswered here: the empty reply means "not implemented".
    reply(envelope.data(), envelope.size());
  });
}

}  // namespace zelk::channels::native
