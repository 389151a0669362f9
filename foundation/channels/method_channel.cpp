/*
 * Carries method calls both ways over a host's byte channels, as coroutines. An outgoing call is
 * encoded, suspends in ReplyAwaiter until the host's callback resumes it, and then decodes the
 * envelope into a value or an exception. An incoming call runs through answerCall, which turns the
 * handler's value or exception into an envelope and replies with it.
 */
#include "foundation/channels/method_channel.h"

#include "foundation/channels/platform_exception.h"
#include "foundation/channels/standard_codec.h"

#include <coroutine>

namespace zelk::channels {

namespace {

// Suspends until the host delivers the answer to one message.
class ReplyAwaiter {
 public:
  ReplyAwaiter(PluginHost* host, std::string channel, PluginHost::Bytes message)
      : _host(host), _channel(std::move(channel)), _message(std::move(message)) {}

  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> handle) {
    // The awaiter lives in the suspended coroutine's frame, which keeps `this` valid until the
    // resume. The reply is stored first, and nothing may follow resume(): it can run the coroutine
    // past this co_await and destroy the awaiter before returning.
    _host->send(_channel, std::move(_message), [this, handle](std::optional<PluginHost::Bytes> reply) {
      _reply = std::move(reply);
      handle.resume();
    });
  }
  std::optional<PluginHost::Bytes> await_resume() { return std::move(_reply); }

 private:
  PluginHost* _host;
  std::string _channel;
  PluginHost::Bytes _message;
  std::optional<PluginHost::Bytes> _reply;
};

// The handler is taken by value because a coroutine lambda reads its captures from its closure
// object. The copy in this frame lasts through the co_await even if the channel's handler is
// replaced meanwhile.
QCoro::Task<> answerCall(MethodChannel::MethodCallHandler handler, PluginHost::Bytes message,
                         PluginHost::AppReply reply) {
  DecodedMethodCall call;
  try {
    call = StandardMethodCodec::decodeMethodCall(message);
  } catch (const CodecError& error) {
    reply(StandardMethodCodec::encodeErrorEnvelope("bad_call", std::string(error.what())));
    co_return;
  }
  PluginHost::Bytes answer;
  try {
    const auto value = co_await handler(std::move(call.method), std::move(call.arguments));
    // Encoding stays inside the try, so a value that throws while being encoded also becomes an
    // error answer.
    answer = StandardMethodCodec::encodeSuccessEnvelope(value);
  } catch (const PlatformException& error) {
    answer = StandardMethodCodec::encodeErrorEnvelope(error.code(), error.message(), error.details());
  } catch (const std::exception& error) {
    answer = StandardMethodCodec::encodeErrorEnvelope("error", std::string(error.what()));
  } catch (...) {
    answer = StandardMethodCodec::encodeErrorEnvelope("error");
  }
  // Sent outside the try, so an exception from reply itself cannot lead to a second answer.
  reply(std::move(answer));
}

}  // namespace

void MethodChannel::setMethodCallHandler(MethodCallHandler handler) const {
  if (_host.isNull()) {
    return;
  }
  if (!handler) {
    _host->setMessageHandler(_name, nullptr);
    return;
  }
  QPointer<PluginHost> host = _host;
  _host->setMessageHandler(
      _name, [host, handler = std::move(handler)](PluginHost::Bytes message, PluginHost::AppReply reply) {
        if (host) {
          // Nothing waits for this task: answerCall sends the reply itself, so the continuation is
          // empty.
          QCoro::connect(answerCall(handler, std::move(message), std::move(reply)), host.data(), [] {});
        }
      });
}

MethodChannel::MethodChannel(PluginHost& host, std::string name) : _host(&host), _name(std::move(name)) {}

QCoro::Task<EncodableValue> MethodChannel::invokeMethod(std::string method, EncodableValue arguments) const {
  // Copied before the first suspension: this object may be gone when we resume.
  const QPointer<PluginHost> host = _host;
  const std::string channel = _name;
  if (host.isNull()) {
    throw MissingPluginException("No plugin host for method " + method + " on channel " + channel);
  }
  auto reply = co_await ReplyAwaiter(host.data(), channel, StandardMethodCodec::encodeMethodCall(method, arguments));
  // No reply at all means the host closed, while an empty one means that no handler took the call.
  // Both are ruled out before decoding, so they are reported as a missing plugin and not as a
  // CodecError.
  if (!reply) {
    throw MissingPluginException("The plugin host closed before method " + method + " on channel " + channel +
                                 " was answered");
  }
  if (reply->empty()) {
    throw MissingPluginException("No implementation found for method " + method + " on channel " + channel);
  }
  auto envelope = StandardMethodCodec::decodeEnvelope(*reply);
  if (auto* error = std::get_if<ErrorEnvelope>(&envelope)) {
    throw PlatformException(std::move(error->code), std::move(error->message), std::move(error->details));
  }
  // The value is a part of the variant, not a local variable, so without the explicit move it
  // would be copied.
  co_return std::move(std::get<EncodableValue>(envelope));
}

}  // namespace zelk::channels
