/*
 * Tests the three stored settings against in-memory stores and the kill-switch control against a
 * plugin host whose native side is scripted by each test. The fixture supplies the secure store
 * and collects log lines, so a test can check both the result of a call and whether a failure was
 * reported. The control tests attach their own host to the plugin before calling, because the
 * control functions are static and take no host.
 */
#include "app/features/vpn/settings/anti_blocking_settings_service.h"
#include "app/features/vpn/settings/auto_connect_settings_service.h"
#include "app/features/vpn/settings/kill_switch_control_service.h"
#include "app/features/vpn/settings/kill_switch_settings_service.h"

#include "app/core/config/app_config.h"
#include "app/core/services/logger.h"
#include "foundation/channels/native/method_channel.h"
#include "foundation/channels/native/plugin_registrar.h"
#include "foundation/channels/platform_exception.h"
#include "foundation/channels/plugin_host.h"
#include "foundation/storage/memory_preferences_store.h"
#include "foundation/storage/memory_secure_store.h"
#include "plugin/app/vevidad_plugin.h"
#include "testing/support/task_helpers.h"

#include <gtest/gtest.h>

#include <optional>

namespace zelk::vpn {
namespace {

using channels::EncodableList;
using channels::EncodableMap;
using channels::EncodableValue;
using testing::runTask;

class EngineSettingsTest : public ::testing::Test {
 protected:
  // The sink captures the fixture, so TearDown has to replace it before the fixture is destroyed.
  void SetUp() override {
    app::Logger::setSink([this](const QString& line) { _log.append(line); });
  }
  void TearDown() override {
    // The attached hosts are locals of the test bodies and are gone by now, so the plugin must not
    // be left attached to one.
    app::Logger::setSink({});
    plugin::VeviDadPlugin::attach(nullptr);
  }
  // Looks for a part of a line, so a test does not depend on what else the logger puts into it.
  [[nodiscard]] bool logged(const QString& text) const {
    return std::any_of(_log.begin(), _log.end(), [&](const QString& line) { return line.contains(text); });
  }

  std::shared_ptr<storage::MemorySecureStore> _secure = std::make_shared<storage::MemorySecureStore>();
  QStringList _log;
};

TEST_F(EngineSettingsTest, KillSwitchReads) {
  KillSwitchSettingsService service(_secure);
  struct Case {
    const char* stored;
    bool expected;
  };
  // Only letter case is forgiven: "TRUE" and "True" read as true, while "yes" and "1" are not
  // taken as other spellings of true.
  for (const Case& c : {Case{"true", true}, Case{"TRUE", true}, Case{"True", true}, Case{"false", false},
                        Case{"yes", false}, Case{"1", false}, Case{"", false}}) {
    runTask(_secure->write("kill_switch_enabled", c.stored));
    EXPECT_EQ(runTask(service.getKillSwitchEnabled()), c.expected) << c.stored;
    // This getter forwards to the one above, so both must agree on every stored text.
    EXPECT_EQ(runTask(service.isKillSwitchEnabled()), c.expected) << c.stored;
  }
}

TEST_F(EngineSettingsTest, KillSwitchFreshStoreIsWrittenFalseFirst) {
  KillSwitchSettingsService service(_secure);
  // The first read finds no key and writes "false"; the second read below then takes the path for
  // a stored value and must give the same answer.
  EXPECT_FALSE(runTask(service.getKillSwitchEnabled()));
  EXPECT_EQ(runTask(_secure->read("kill_switch_enabled")), QStringLiteral("false"));
  EXPECT_FALSE(runTask(service.getKillSwitchEnabled()));

  runTask(service.setKillSwitchEnabled(true));
  EXPECT_EQ(runTask(_secure->read("kill_switch_enabled")), QStringLiteral("true"));
  EXPECT_TRUE(_log.isEmpty());
}

TEST_F(EngineSettingsTest, KillSwitchFailures) {
  KillSwitchSettingsService service(_secure);
  // Makes the next store operation throw. It is armed again before the save below, since the read
  // has used it up.
  _secure->failNext();
  EXPECT_FALSE(runTask(service.getKillSwitchEnabled()));
  EXPECT_TRUE(logged("Failed to read kill switch setting"));

  _secure->failNext();
  EXPECT_THROW(runTask(service.setKillSwitchEnabled(true)), storage::SecureStoreError);
  EXPECT_TRUE(logged("Failed to save kill switch setting"));
}

TEST_F(EngineSettingsTest, AntiBlocking) {
  AntiBlockingSettingsService service(_secure);
  EXPECT_TRUE(runTask(service.getAntiBlockingEnabled()));
  // Unlike the kill switch, reading an absent value must leave the store untouched.
  EXPECT_FALSE(runTask(_secure->read("anti_blocking_enabled")).has_value());

  runTask(service.setAntiBlockingEnabled(false));
  EXPECT_EQ(runTask(_secure->read("anti_blocking_enabled")), QStringLiteral("false"));
  EXPECT_FALSE(runTask(service.getAntiBlockingEnabled()));
  // Written straight to the store, because the setter itself produces only lower-case text.
  runTask(_secure->write("anti_blocking_enabled", "TRUE"));
  EXPECT_TRUE(runTask(service.getAntiBlockingEnabled()));

  _secure->failNext();
  // The store still holds "TRUE" here, so false can come only from the failure path, not from the
  // stored value or the default for an absent key.
  EXPECT_FALSE(runTask(service.getAntiBlockingEnabled()));
  EXPECT_TRUE(logged("Failed to read anti-blocking setting"));
  _secure->failNext();
  EXPECT_THROW(runTask(service.setAntiBlockingEnabled(true)), storage::SecureStoreError);
  EXPECT_TRUE(logged("Failed to save anti-blocking setting"));
}

TEST_F(EngineSettingsTest, AutoConnect) {
  auto preferences = std::make_shared<storage::MemoryPreferencesStore>();
  AutoConnectSettingsService service(preferences);
  EXPECT_FALSE(runTask(service.getAutoConnect()));
  preferences->setBool("auto_connect_enabled", true);
  EXPECT_TRUE(runTask(service.getAutoConnect()));
  // Puts a string under the key that held a bool. The typed read then throws, and the service logs
  // it and answers false, although the text says "true".
  preferences->setString("auto_connect_enabled", "true");
  EXPECT_FALSE(runTask(service.getAutoConnect()));
  EXPECT_TRUE(logged("Failed to load auto-connect setting"));
}

TEST(KillSwitchAllowlistTest, BackendHostBaseDomainAndLocalMachine) {
  // Three labels: the host comes first, then its last two labels as the base domain, then the
  // wildcard for that base.
  EXPECT_EQ(KillSwitchControlService::blockModeAllowlist("https://api.vevidad.example").domains,
            (QStringList{"api.vevidad.example", "vevidad.example", "*.vevidad.example", "localhost", "127.0.0.1"}));
  // With two labels the host is its own base domain, so it is listed once, and the port is not
  // part of any entry.
  EXPECT_EQ(KillSwitchControlService::blockModeAllowlist("https://vevidad.example:8443").domains,
            (QStringList{"vevidad.example", "*.vevidad.example", "localhost", "127.0.0.1"}));
  EXPECT_EQ(KillSwitchControlService::blockModeAllowlist("https://127.0.0.1:18443").domains,
            (QStringList{"127.0.0.1", "localhost"}));
}

// The native side on the real channel, answering as the case says.
struct NativeSide {
  std::function<void(channels::native::MethodResult&)> answer;
  std::vector<EncodableValue> calls;

  // The handler captures this object, so it must stay in place for as long as calls can arrive
  // through the host.
  void registerOn(channels::PluginHost& host) {
    host.registerPlugin([this](ZelkPluginRegistrar* handle) {
      auto* registrar = channels::native::PluginRegistrar::ForHandle(handle);
      channels::native::MethodChannel(registrar->messenger(), "ver.ivedavu/vpn_methods")
          .SetMethodCallHandler(
              [this](const channels::native::MethodCall& call, std::unique_ptr<channels::native::MethodResult> result) {
                // Other methods are refused and not recorded, so `calls` holds kill-switch
                // arguments only.
                if (call.methodName() != "setKillSwitch") {
                  result->NotImplemented();
                  return;
                }
                // Recorded before answering, so a call that is answered with an error is kept as
                // well.
                calls.push_back(call.arguments());
                answer(*result);
              });
    });
  }
};

// Builds the expected message: a flag, and the domains as a list nested in a map of their own.
// With no domains the list is still present, but empty.
EncodableValue killSwitchArguments(bool enabled, const QStringList& domains) {
  EncodableList list;
  for (const auto& d : domains) {
    list.emplace_back(d.toStdString());
  }
  return EncodableValue(EncodableMap{
      {EncodableValue("enabled"), EncodableValue(enabled)},
      {EncodableValue("allowlist"), EncodableValue(EncodableMap{{EncodableValue("domains"), EncodableValue(list)}})},
  });
}

TEST_F(EngineSettingsTest, ControlSendsExactArguments) {
  channels::PluginHost host;
  NativeSide native{[](auto& r) { r.Success(EncodableValue(true)); }, {}};
  native.registerOn(host);
  plugin::VeviDadPlugin::attach(&host);

  runTask(KillSwitchControlService::enableKillSwitch());
  runTask(KillSwitchControlService::disableKillSwitchOnly());

  // Computed from the same configuration the control reads, so the test holds for whichever origin
  // is configured.
  const QStringList blockMode =
      KillSwitchControlService::blockModeAllowlist(app::AppConfig::getConfig().apiBaseUrl).domains;
  // Stops the test here on a wrong count, because the next lines index into the list.
  ASSERT_EQ(native.calls.size(), 2u);
  EXPECT_EQ(native.calls[0], killSwitchArguments(true, blockMode));
  EXPECT_EQ(native.calls[1], killSwitchArguments(false, {}));
  EXPECT_TRUE(_log.isEmpty());
}

TEST_F(EngineSettingsTest, ControlTreatsFalseOrNullAsDoneAndRethrowsErrors) {
  for (auto answer : std::vector<std::function<void(channels::native::MethodResult&)>>{
           [](auto& r) { r.Success(EncodableValue()); }, [](auto& r) { r.Success(EncodableValue(false)); }}) {
    // Each answer gets a fresh host, which is attached in place of the one from the previous
    // round.
    channels::PluginHost host;
    NativeSide native{answer, {}};
    native.registerOn(host);
    plugin::VeviDadPlugin::attach(&host);
    EXPECT_NO_THROW(runTask(KillSwitchControlService::enableKillSwitch()));
  }
  // Neither an empty reply nor false may leave a log line.
  EXPECT_TRUE(_log.isEmpty());

  {
    channels::PluginHost host;
    NativeSide native{[](auto& r) { r.Error("KILL_SWITCH_FAILED", "refused"); }, {}};
    native.registerOn(host);
    plugin::VeviDadPlugin::attach(&host);
    // An error reply crosses the channel as a PlatformException, and the control passes that same
    // type on after logging it.
    EXPECT_THROW(runTask(KillSwitchControlService::disableKillSwitchOnly()), channels::PlatformException);
    EXPECT_TRUE(logged("Failed to disable Windows kill switch"));
  }
  // No native side registered: the call is not implemented anywhere.
  channels::PluginHost empty;
  // Also replaces the host of the block above, which has already been destroyed.
  plugin::VeviDadPlugin::attach(&empty);
  EXPECT_THROW(runTask(KillSwitchControlService::enableKillSwitch()), channels::MissingPluginException);
  EXPECT_TRUE(logged("Failed to enable Windows kill switch"));
}

}  // namespace
}  // namespace zelk::vpn
