/*
 * Registers a host side for the signing channel in process and reads the key back through
 * ChannelSigningKeySource. The rows tell a usable key from an answer without bytes and from null,
 * which both mean no key. A host with nothing registered is a different outcome: the call throws.
 */
#include "app/core/security/signing_key_source.h"

#include "foundation/channels/native/method_channel.h"
#include "foundation/channels/native/plugin_registrar.h"
#include "foundation/channels/platform_exception.h"
#include "foundation/channels/plugin_host.h"
#include "testing/support/task_helpers.h"

#include <gtest/gtest.h>

namespace zelk::security {
namespace {

using zelk::testing::runTask;

// A host side of the signing channel, registered in process.
void registerSigner(channels::PluginHost& host, channels::EncodableValue answer) {
  // The answer is copied into both functions, so the handler can still reply after registerSigner
  // has returned.
  host.registerPlugin([answer](ZelkPluginRegistrar* handle) {
    auto* registrar = channels::native::PluginRegistrar::ForHandle(handle);
    // This channel object is a temporary; the tests rely on the handler staying registered after
    // it is gone.
    channels::native::MethodChannel(registrar->messenger(), ChannelSigningKeySource::kChannel)
        .SetMethodCallHandler(
            [answer](const channels::native::MethodCall& call, std::unique_ptr<channels::native::MethodResult> result) {
              if (call.methodName() == "getSigningKey") {
                result->Success(answer);
              } else {
                result->NotImplemented();
              }
            });
  });
}

TEST(ChannelSigningKeySource, ReadsTheHostsBytesAndTreatsNoneAsNoKey) {
  struct Case {
    const char* name;
    channels::EncodableValue answer;
    std::optional<QByteArray> expected;
  };
  // The zero in the middle of the first row shows that the key is not cut short there; QByteArray
  // needs the length 3, as it would otherwise stop after "k".
  const Case cases[] = {
      {"bytes", channels::EncodableValue(std::vector<std::uint8_t>{0x6b, 0x00, 0x79}), QByteArray("k\0y", 3)},
      {"zero bytes", channels::EncodableValue(std::vector<std::uint8_t>{}), std::nullopt},
      {"null", channels::EncodableValue(), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new host for each row keeps one row's handler from answering the next.
    channels::PluginHost host;
    registerSigner(host, c.answer);
    ChannelSigningKeySource source(host);
    EXPECT_EQ(runTask(source.getSigningKey()), c.expected);
  }
}

TEST(ChannelSigningKeySource, WithoutAHostSideTheCallFails) {
  channels::PluginHost host;
  ChannelSigningKeySource source(host);
  EXPECT_THROW((void)runTask(source.getSigningKey()), channels::MissingPluginException);
}

}  // namespace
}  // namespace zelk::security
