/*
 * Drives a SettingsBloc on top of the shared VPN fixture: events go in, the published states are
 * collected, and the stored values and recorded kill-switch calls are compared with what is
 * expected. Updates count only after a load, so the update tests call load() first, except the one
 * that checks this rule. One parameterised test repeats a kill-switch change in five connection
 * states.
 */
#include "app/features/settings/settings_bloc.h"

#include <gtest/gtest.h>

#include "app/features/vpn/bloc/vpn_bloc_test_support.h"

namespace zelk::settings {
namespace {

using namespace vpn::test;

class SettingsBlocTest : public ::testing::Test, public BlocFixture {
 protected:
  void SetUp() override {
    const auto error = start();
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    // Has to be registered before the SettingsBloc is made, because its constructor takes this
    // service from the container.
    di::ServiceLocator::instance().registerSingleton(std::make_shared<vpn::AutoConnectSettingsService>(preferences));
    makeBloc();
    // The deleter does nothing because the fixture's bloc member keeps ownership; this pointer
    // only lends it to the settings bloc.
    vpnBloc = std::shared_ptr<vpn::VpnConnectionBloc>(bloc.get(), [](vpn::VpnConnectionBloc*) {});
    settings = std::make_unique<SettingsBloc>(killSwitch, vpnBloc);
    // Subscribed before any event is added, so published also holds the states of the first load.
    settingsSubscription = settings->listen([this](const SettingsState& s) { published.push_back(s); });
  }
  // The settings bloc refers to the fixture's connection bloc without owning it, so it is
  // destroyed before stop() runs.
  void TearDown() override {
    settingsSubscription = {};
    settings.reset();
    stop();
  }

  // Brings the bloc to the loaded state, then clears both records so that a test counts only what
  // its own events cause. A failed assertion here leaves load() but not the calling test.
  void load() {
    settings->add(LoadSettings{});
    ASSERT_TRUE(until([this] { return std::holds_alternative<SettingsLoaded>(settings->state()); }));
    published.clear();
    recorder.calls.clear();
  }
  // std::get throws in any other state, so call this only once the settings are loaded.
  [[nodiscard]] const SettingsLoaded& loaded() const { return std::get<SettingsLoaded>(settings->state()); }
  // Reads the secure store directly, past the settings services, to show what was really written.
  std::optional<QString> stored(const QString& key) { return testing::runTask(backend.secureStore->read(key)); }

  std::shared_ptr<vpn::VpnConnectionBloc> vpnBloc;
  std::unique_ptr<SettingsBloc> settings;
  async::Subscription settingsSubscription;
  std::vector<SettingsState> published;
};

TEST_F(SettingsBlocTest, LoadingFreshSettingsGivesTheDefaults) {
  settings->add(LoadSettings{});
  ASSERT_TRUE(until([this] { return std::holds_alternative<SettingsLoaded>(settings->state()); }));
  ASSERT_EQ(published.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<SettingsLoading>(published[0]));
  // The values are kill switch, auto-connect, anti-blocking and anti-blocking loading, in that
  // order.
  EXPECT_EQ(loaded(), (SettingsLoaded{false, false, true, false}));
}

TEST_F(SettingsBlocTest, AnUpdateBeforeLoadingIsIgnoredAndStoresNothing) {
  settings->add(UpdateKillSwitch{true});
  settings->add(UpdateAntiBlocking{false});
  // An ignored event publishes nothing to wait for, so a fixed time passes instead.
  advance(200ms);
  EXPECT_TRUE(std::holds_alternative<SettingsInitial>(settings->state()));
  // An absent value passes here as well as any text other than "true"; the anti-blocking key must
  // be absent altogether.
  EXPECT_NE(stored(QStringLiteral("kill_switch_enabled")), QStringLiteral("true"));
  EXPECT_FALSE(stored(QStringLiteral("anti_blocking_enabled")).has_value());
  EXPECT_TRUE(recorder.calls.empty());
}

struct VpnStateCase {
  // Becomes the end of the test's name, so it has to be unique and hold only letters, digits and
  // underscores.
  const char* name;
  // Brings the connection into the wanted state and tells whether that worked.
  std::function<bool(SettingsBlocTest&)> reach;
  // Whether the change must reach the kill switch at once, besides being stored.
  bool applied;
};

class KillSwitchInVpnStateTest : public SettingsBlocTest, public ::testing::WithParamInterface<VpnStateCase> {};

TEST_P(KillSwitchInVpnStateTest, IsStoredAlwaysAndAppliedOnlyOutsideAConnection) {
  const auto& c = GetParam();
  // The state is reached before load(), which clears the recorder, so calls made while connecting
  // are not counted.
  ASSERT_TRUE(c.reach(*this));
  load();
  settings->add(UpdateKillSwitch{true});
  ASSERT_TRUE(until([this] { return loaded().killSwitchEnabled; }));
  // The new state is published before the change is applied. The extra time lets an expected call
  // arrive, and an unwanted one show itself.
  advance(200ms);
  EXPECT_EQ(stored(QStringLiteral("kill_switch_enabled")), QStringLiteral("true"));
  EXPECT_EQ(recorder.calls, c.applied ? std::vector<bool>{true} : std::vector<bool>{});
}

INSTANTIATE_TEST_SUITE_P(
    States, KillSwitchInVpnStateTest,
    ::testing::Values(VpnStateCase{"disconnected", [](SettingsBlocTest& t) { return t.in<vpn::VpnDisconnected>(); },
                                   true},
                      VpnStateCase{"connected", [](SettingsBlocTest& t) { return t.connectFully(); }, false},
                      VpnStateCase{"connecting",
                                   [](SettingsBlocTest& t) {
                                     // The attempt is held so that the state is still connecting
                                     // when the change is made.
                                     t.port->holdConnect = true;
                                     t.connect();
                                     return t.until([&t] { return t.port->connectCalls == 1; }) &&
                                            t.in<vpn::VpnConnecting>();
                                   },
                                   false},
                      VpnStateCase{"disconnecting",
                                   [](SettingsBlocTest& t) {
                                     if (!t.connectFully()) {
                                       return false;
                                     }
                                     // Three seconds outlast the 100 ms here and the 200 ms the
                                     // test waits after the change, so the disconnect is still
                                     // under way.
                                     t.port->disconnectDelay = 3s;
                                     t.bloc->add(vpn::DisconnectVpn{});
                                     t.advance(100ms);
                                     return t.in<vpn::VpnDisconnecting>();
                                   },
                                   false},
                      VpnStateCase{"error",
                                   [](SettingsBlocTest& t) {
                                     // After a failed attempt there is no connection, so the
                                     // change is expected to be applied at once.
                                     t.port->failure =
                                         vpn::VpnException(QStringLiteral("broken"), QStringLiteral("CONNECT_FAILED"));
                                     t.connect();
                                     return t.until([&t] { return t.in<vpn::VpnError>(); });
                                   },
                                   true}),
    [](const ::testing::TestParamInfo<VpnStateCase>& info) { return std::string(info.param.name); });

TEST_F(SettingsBlocTest, AKillSwitchStoreFailureShowsTheErrorThenTheOldSettings) {
  load();
  backend.secureStore->failNext();
  settings->add(UpdateKillSwitch{true});
  advance(200ms);
  // The error and the restored settings; no state with the new value comes before them.
  ASSERT_EQ(published.size(), 2u);
  const auto& error = std::get<SettingsError>(published[0]);
  EXPECT_EQ(error.messageKey, QStringLiteral("errors.kill_switch_update_failed"));
  EXPECT_EQ(error.args->value(QStringLiteral("error")), QStringLiteral("Secure store unavailable"));
  EXPECT_EQ(loaded(), (SettingsLoaded{false, false, true, false}));
  EXPECT_TRUE(recorder.calls.empty());
  // The message may be a whole entry or part of a longer one; either passes.
  EXPECT_TRUE(errors.contains(QStringLiteral("Failed to update kill switch setting")) ||
              std::any_of(errors.begin(), errors.end(),
                          [](const QString& l) { return l.contains("Failed to update kill switch setting"); }));

  // Later changes are handled again.
  settings->add(UpdateKillSwitch{true});
  ASSERT_TRUE(until([this] { return loaded().killSwitchEnabled; }));
}

TEST_F(SettingsBlocTest, AnAntiBlockingChangeShowsItsLoadingAndAFailureRestoresTheOldValue) {
  load();
  settings->add(UpdateAntiBlocking{false});
  // The first published state still has the old value with the loading flag set, so this wait ends
  // only at the second.
  ASSERT_TRUE(until([this] { return !loaded().antiBlockingEnabled; }));
  ASSERT_EQ(published.size(), 2u);
  EXPECT_EQ(std::get<SettingsLoaded>(published[0]), (SettingsLoaded{false, false, true, true}));
  EXPECT_EQ(stored(QStringLiteral("anti_blocking_enabled")), QStringLiteral("false"));

  published.clear();
  backend.secureStore->failNext();
  settings->add(UpdateAntiBlocking{true});
  advance(200ms);
  // Loading, error, then the restored settings. The first half stored false, so false is what
  // comes back, not the default true.
  ASSERT_EQ(published.size(), 3u);
  EXPECT_EQ(std::get<SettingsError>(published[1]).messageKey, QStringLiteral("antiblock.antiblock_setup_error"));
  EXPECT_EQ(loaded(), (SettingsLoaded{false, false, false, false}));
}

TEST_F(SettingsBlocTest, TwoIdenticalFailuresArePublishedTwice) {
  load();
  for (int i = 0; i < 2; ++i) {
    backend.secureStore->failNext();
    settings->add(UpdateKillSwitch{true});
    // Each round has to end in the loaded state again, or the second update would be ignored and
    // publish no error.
    advance(100ms);
  }
  int errorsPublished = 0;
  for (const auto& s : published) {
    errorsPublished += std::holds_alternative<SettingsError>(s) ? 1 : 0;
  }
  EXPECT_EQ(errorsPublished, 2);
}

}  // namespace
}  // namespace zelk::settings
