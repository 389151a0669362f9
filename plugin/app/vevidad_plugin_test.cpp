/*
 * Runs VeviDadPlugin end to end against a fake native side on a real PluginHost. NativeSide
 * registers a handler that records the call and gives a chosen answer; the test attaches the host,
 * runs the coroutine to its end and checks the result or the exception. The attached host and the
 * platform instance are static state shared by the tests, so the fixture clears both after each
 * one.
 */
#include "plugin/app/vevidad_plugin.h"

#include "foundation/channels/native/method_channel.h"
#include "foundation/channels/native/plugin_registrar.h"
#include "foundation/channels/platform_exception.h"
#include "foundation/channels/plugin_host.h"
#include "plugin/app/method_channel_vevidad_plugin.h"
#include "testing/support/task_helpers.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace zelk::plugin {
namespace {

using channels::EncodableList;
using channels::EncodableMap;
using channels::EncodableValue;

// A native side on the real channel that records what it was sent and answers as told.
struct NativeSide {
  // Must be set before a call arrives, since the handler invokes it without checking.
  std::function<void(channels::native::MethodResult&)> answer;
  std::optional<std::string> method;
  EncodableValue arguments;

  // The handler captures this, so the NativeSide must outlive the calls made through the host.
  void registerOn(channels::PluginHost& host) {
    host.registerPlugin([this](ZelkPluginRegistrar* handle) {
      auto* registrar = channels::native::PluginRegistrar::ForHandle(handle);
      // The channel object is a temporary; the tests rely on the handler staying registered after
      // it is gone.
      channels::native::MethodChannel(registrar->messenger(), VeviDadPlugin::kMethodChannel)
          .SetMethodCallHandler(
              [this](const channels::native::MethodCall& call, std::unique_ptr<channels::native::MethodResult> result) {
                method = call.methodName();
                arguments = call.arguments();
                answer(*result);
              });
    });
  }
};

class VeviDadPluginTest : public ::testing::Test {
 protected:
  void TearDown() override {
    VeviDadPlugin::attach(nullptr);
    VeviDadPluginPlatform::setInstance(nullptr);
  }
};

TEST_F(VeviDadPluginTest, SendsTheArgumentsAndReadsTheReply) {
  struct Case {
    const char* name;
    std::function<void(channels::native::MethodResult&)> answer;
    bool expected;
  };
  // The null row covers a reply without a value, which must read as false and not as an error.
  const Case cases[] = {
      {"true", [](auto& r) { r.Success(EncodableValue(true)); }, true},
      {"false", [](auto& r) { r.Success(EncodableValue(false)); }, false},
      {"null", [](auto& r) { r.Success(EncodableValue()); }, false},
  };
  for (const auto& c : cases) {
    // Host and native side are new for each row, so the recorded method and arguments belong to
    // this row's call alone.
    channels::PluginHost host;
    NativeSide native{c.answer, {}, {}};
    native.registerOn(host);
    MethodChannelVeviDadPlugin::registerWith(host);
    ASSERT_NE(VeviDadPluginPlatform::instance(), nullptr);

    const Allowlist allowlist{{"api.example.test", "localhost"}};
    EXPECT_EQ(testing::runTask(VeviDadPlugin::setKillSwitch(allowlist, true)), c.expected) << c.name;
    EXPECT_EQ(native.method, "setKillSwitch");
    // The domains sit one level down, inside the allowlist map, in the order given.
    EXPECT_EQ(native.arguments,
              EncodableValue(EncodableMap{
                  {EncodableValue("enabled"), EncodableValue(true)},
                  {EncodableValue("allowlist"),
                   EncodableValue(EncodableMap{
                       {EncodableValue("domains"), EncodableValue(EncodableList{EncodableValue("api.example.test"),
                                                                                EncodableValue("localhost")})}})},
              }));
  }
}

TEST_F(VeviDadPluginTest, FailuresReachTheCaller) {
  {
    channels::PluginHost host;
    NativeSide native{[](auto& r) { r.Error("KILL_SWITCH_FAILED", "service refused"); }, {}, {}};
    native.registerOn(host);
    // attach() alone is enough here, as setKillSwitch() uses the host and not the platform
    // instance.
    VeviDadPlugin::attach(&host);
    try {
      (void)testing::runTask(VeviDadPlugin::setKillSwitch(Allowlist{}, false));
      ADD_FAILURE() << "no error";
    } catch (const channels::PlatformException& error) {
      // The native error code must reach the caller unchanged instead of being folded into a false
      // result.
      EXPECT_EQ(error.code(), "KILL_SWITCH_FAILED");
    }
  }
  {
    channels::PluginHost host;
    // A text is neither null nor a bool, so it reaches the last throw in setKillSwitch().
    NativeSide native{[](auto& r) { r.Success(EncodableValue("yes")); }, {}, {}};
    native.registerOn(host);
    VeviDadPlugin::attach(&host);
    EXPECT_THROW((void)testing::runTask(VeviDadPlugin::setKillSwitch(Allowlist{}, false)), channels::ChannelException);
  }
  {
    // A host without the plugin: nothing answers.
    channels::PluginHost host;
    VeviDadPlugin::attach(&host);
    // A living host is attached, so the exception comes from the channel call itself; in the final
    // case it comes from the host check in setKillSwitch().
    EXPECT_THROW((void)testing::runTask(VeviDadPlugin::setKillSwitch(Allowlist{}, true)),
                 channels::MissingPluginException);
  }
  // The host went away, or none was ever attached.
  EXPECT_THROW((void)testing::runTask(VeviDadPlugin::setKillSwitch(Allowlist{}, true)),
               channels::MissingPluginException);
}

}  // namespace
}  // namespace zelk::plugin
