/*
 * Turns raw messages on a channel into MethodCall objects for a handler, and pairs each with a
 * MethodResult that carries the messenger's reply.
 */
#include "foundation/channels/native/method_channel.h"

#include "foundation/channels/standard_codec.h"

namespace zelk::channels::native {

MethodChannel::MethodChannel(BinaryMessenger* messenger, std::string name)
    : _messenger(messenger), _name(std::move(name)) {}

void MethodChannel::SetMethodCallHandler(MethodCallHandler handler) const {
  if (!handler) {
    _messenger->SetMessageHandler(_name, nullptr);
    return;
  }
  _messenger->SetMessageHandler(_name, [handler = std::move(handler)](const std::uint8_t* message, std::size_t size,
                                                                      BinaryMessenger::BinaryReply reply) {
    // Made before decoding, so a malformed message is answered through it as well. If the handler
    // drops it unanswered, its destructor still sends an error.
    auto result = std::make_unique<MethodResult>(std::move(reply));
    DecodedMethodCall decoded;
    try {
      decoded = StandardMethodCodec::decodeMethodCall({message, size});
    } catch (const CodecError& error) {
      result->Error(kInvalidMessageCode, error.what());
      return;
    }
    handler(MethodCall(std::move(decoded.method), std::move(decoded.arguments)), std::move(result));
  });
}

}  // namespace zelk::channels::native
