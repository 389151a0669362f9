/*
 * Drives the application's method call handler from the plugin's side. The fixture registers a
 * plugin to get hold of its messenger, and send posts raw bytes on "app/calls" and waits for the
 * reply. The tests build calls with the codec and compare decoded envelopes, so the encoding is
 * exercised along with the handler.
 */
#include "foundation/channels/method_channel.h"
#include "foundation/channels/native/binary_messenger.h"
#include "foundation/channels/native/plugin_registrar.h"
#include "foundation/channels/platform_exception.h"
#include "foundation/channels/standard_codec.h"

#include <QTest>

#include <gtest/gtest.h>

namespace zelk::channels {
namespace {

// Calls a plugin makes on a channel the application answers.
class MethodCallHandlerTest : public ::testing::Test {
 protected:
  // The tests send through messenger directly, so it has to be set by the time SetUp returns.
  void SetUp() override {
    host.registerPlugin(
        [this](ZelkPluginRegistrar* handle) { messenger = native::PluginRegistrar::ForHandle(handle)->messenger(); });
  }

  std::vector<std::uint8_t> send(const std::vector<std::uint8_t>& message) {
    std::optional<std::vector<std::uint8_t>> reply;
    // An empty answer still fills the optional, with an empty vector, so the wait below ends on
    // arrival and not on content.
    messenger->Send("app/calls", message,
                    [&reply](const std::uint8_t* data, std::size_t size) { reply.emplace(data, data + size); });
    // qWaitFor keeps the event loop running, which lets the reply be delivered on this same
    // thread. A timeout returns the same empty vector as an unhandled call, so this expectation is
    // what tells the two apart.
    EXPECT_TRUE(QTest::qWaitFor([&] { return reply.has_value(); }, 2000));
    return reply.value_or(std::vector<std::uint8_t>{});
  }

  PluginHost host;
  native::BinaryMessenger* messenger = nullptr;
};

TEST_F(MethodCallHandlerTest, AnswersValuesErrorsAndMalformedCalls) {
  MethodChannel channel(host, "app/calls");
  channel.setMethodCallHandler([](std::string method, EncodableValue argument) -> QCoro::Task<EncodableValue> {
    if (method == "echo") {
      co_return argument;
    }
    if (method == "refuse") {
      throw PlatformException("refused", "not now");
    }
    // Not a PlatformException, so its text is kept but its code becomes the general "error".
    throw std::runtime_error("broken");
  });

  EXPECT_EQ(StandardMethodCodec::decodeEnvelope(send(StandardMethodCodec::encodeMethodCall("echo", "hi"))),
            Envelope(EncodableValue("hi")));
  EXPECT_EQ(StandardMethodCodec::decodeEnvelope(send(StandardMethodCodec::encodeMethodCall("refuse"))),
            Envelope(ErrorEnvelope{"refused", "not now", {}}));
  EXPECT_EQ(StandardMethodCodec::decodeEnvelope(send(StandardMethodCodec::encodeMethodCall("other"))),
            Envelope(ErrorEnvelope{"error", "broken", {}}));
  // A bare 7 is a well-formed codec message but has no method name, so decoding fails before the
  // handler is called.
  const auto malformed = StandardMethodCodec::decodeEnvelope(send(StandardMessageCodec::encode(7)));
  ASSERT_TRUE(std::holds_alternative<ErrorEnvelope>(malformed));
  EXPECT_EQ(std::get<ErrorEnvelope>(malformed).code, "bad_call");

  channel.setMethodCallHandler(nullptr);
  EXPECT_TRUE(send(StandardMethodCodec::encodeMethodCall("echo", "hi")).empty()) << "no handler answers empty";
}

// Both handlers ignore the method name, so the answer shows which one ran.
TEST_F(MethodCallHandlerTest, TheLastHandlerInstalledIsInForce) {
  MethodChannel channel(host, "app/calls");
  channel.setMethodCallHandler([](std::string, EncodableValue) -> QCoro::Task<EncodableValue> { co_return "first"; });
  channel.setMethodCallHandler([](std::string, EncodableValue) -> QCoro::Task<EncodableValue> { co_return "second"; });
  EXPECT_EQ(StandardMethodCodec::decodeEnvelope(send(StandardMethodCodec::encodeMethodCall("x"))),
            Envelope(EncodableValue("second")));
}

}  // namespace
}  // namespace zelk::channels
