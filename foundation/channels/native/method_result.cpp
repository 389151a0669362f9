/*
 * Answers one method call at most once: each kind of answer becomes an envelope, empty for not
 * implemented, and goes through _send.
 */
#include "foundation/channels/native/method_result.h"

#include "foundation/channels/standard_codec.h"

namespace zelk::channels::native {

MethodResult::MethodResult(BinaryMessenger::BinaryReply reply) : _reply(std::move(reply)) {}

MethodResult::~MethodResult() {
  if (!_answered.load()) {
    Error(kNoResultCode, "The method call ended without a result");
  }
}

void MethodResult::Success(const EncodableValue& result) { _send(StandardMethodCodec::encodeSuccessEnvelope(result)); }

void MethodResult::Error(const std::string& code, const std::string& message, const EncodableValue& details) {
  _send(StandardMethodCodec::encodeErrorEnvelope(code, message, details));
}

void MethodResult::NotImplemented() { _send({}); }

void MethodResult::_send(const std::vector<std::uint8_t>& envelope) {
  // exchange returns the old value, so of two racing threads just one sees false and replies.
  // Encoding has already succeeded by now, so a throw there leaves the call unanswered.
  if (_answered.exchange(true)) {
    return;
  }
  if (_reply) {
    _reply(envelope.data(), envelope.size());
  }
}

}  // namespace zelk::channels::native
