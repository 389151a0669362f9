/*
 * Checks what a logout wipes, what it keeps and when the auth holder hears of it. SetUp signs in
 * through a real AuthBloc, which fills the secure store, and then adds further entries by hand.
 * The tests run the logout on these same stores and look at what is left, at the last state
 * received and at the status bridge. The logout only posts its event, so a state change has to be
 * waited for, while the stores can be read at once.
 */
#include "app/features/auth/logout_use_case.h"

#include "app/core/security/device_id_service.h"
#include "app/core/services/session_registry_service.h"
#include "foundation/storage/memory_preferences_store.h"
#include "plugin/app/vevidad_plugin.h"
#include "testing/support/backend_fixture.h"

#include <gtest/gtest.h>

namespace zelk::auth {
namespace {

using namespace std::chrono_literals;

const QString kCode = QStringLiteral("ZELK-DEMO-PREM-0001");
const QString kFingerprint = QStringLiteral("fingerprint-of-this-machine");
const QString kRegistry = QStringLiteral(R"([{"session_id":"s-1","attempts":0}])");

// A user signed in with the real holder against the stand-in backend, with preferences and
// secure entries of every kind the program writes.
class LogoutUseCaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const QString error = _fixture.start();
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    AuthBlocDependencies deps;
    deps.api = _fixture.client;
    deps.deviceId = std::make_shared<security::DeviceIdService>(
        _fixture.secureStore,
        security::DeviceFacts{[] { return QStringLiteral("this-machine"); }, [] { return QStringLiteral("Test PC"); }});
    deps.killSwitchSettings = std::make_shared<vpn::KillSwitchSettingsService>(_fixture.secureStore);
    deps.secureStore = _fixture.secureStore;
    deps.statusBridge = _bridge;
    _bloc = std::make_shared<AuthBloc>(deps, _fixture.clock);
    // Listening starts before the event is added, so the authenticated state cannot be missed by
    // the wait below.
    _subscription = _bloc->listen([this](const AuthState& state) { _last = state; });
    _bloc->add(ValidateAccessCode{kCode});
    ASSERT_TRUE(testing::waitAdvancing(
        _fixture.clock, [&] { return std::holds_alternative<AuthAuthenticated>(_last); }, 50ms));
    ASSERT_TRUE(_bridge->isSignedIn());

    _preferences->setBool(QStringLiteral("code_entered"), true);
    _preferences->setBool(QStringLiteral("onboarding_complete"), true);
    _preferences->setStringList(QStringLiteral("favorite_server_ids_v1"), {QStringLiteral("de-1")});
    _preferences->setString(app::SessionRegistryServiceImpl::kKey, kRegistry);
    // Written after the sign-in, so a known value stands here whatever the sign-in itself stored
    // under this key.
    write(security::DeviceIdService::kStoredIdKey, kFingerprint);
    write(QStringLiteral("kill_switch_enabled"), QStringLiteral("true"));
  }
  void TearDown() override {
    // The subscription goes before the bloc because its callback writes to a member of this test
    // object.
    _subscription = {};
    _bloc.reset();
    plugin::VeviDadPlugin::attach(nullptr);
  }

  void write(const QString& key, const QString& value) { testing::runTask(_fixture.secureStore->write(key, value)); }
  [[nodiscard]] std::optional<QString> stored(const QString& key) {
    return testing::runTask(_fixture.secureStore->read(key));
  }
  [[nodiscard]] LogoutUseCase::Outcome logout() {
    // The temporary use case lives until the whole expression ends, so it outlasts the task here.
    // The task gets a weak pointer made from `_bloc` and does not own the bloc.
    return testing::runTask(LogoutUseCase(_preferences, _fixture.secureStore).run(_bloc));
  }

  // Declared first and so destroyed last, after the bloc that was built on its client, clock and
  // secure store.
  testing::BackendFixture _fixture;
  std::shared_ptr<storage::MemoryPreferencesStore> _preferences = std::make_shared<storage::MemoryPreferencesStore>();
  std::shared_ptr<app::AppStatusBridge> _bridge = std::make_shared<app::AppStatusBridge>();
  std::shared_ptr<AuthBloc> _bloc;
  async::Subscription _subscription;
  AuthState _last;
};

// Everything goes but the sessions still to be ended and the device identity; the holder, and
// with it the status bridge, learns of the sign-out.
TEST_F(LogoutUseCaseTest, ClearsAllButTheSessionRegistryAndTheDeviceIdentityThenSignsOut) {
  EXPECT_EQ(logout(), LogoutUseCase::Outcome::SignedOut);

  EXPECT_FALSE(_preferences->contains(QStringLiteral("code_entered")));
  EXPECT_FALSE(_preferences->contains(QStringLiteral("onboarding_complete")));
  EXPECT_FALSE(_preferences->contains(QStringLiteral("favorite_server_ids_v1")));
  EXPECT_EQ(_preferences->getString(app::SessionRegistryServiceImpl::kKey), kRegistry);
  // The sign-in entries and the kill-switch setting written by hand go alike: the secure store is
  // wiped as a whole, not key by key.
  for (const char* key :
       {"access_token", "access_code", "session_id", "auth_time", "code_data", "kill_switch_enabled"}) {
    EXPECT_FALSE(stored(QString::fromLatin1(key)).has_value()) << key;
  }
  EXPECT_EQ(stored(security::DeviceIdService::kStoredIdKey), kFingerprint);
  ASSERT_TRUE(testing::waitUntil([&] { return std::holds_alternative<AuthUnauthenticated>(_last); }));
  EXPECT_FALSE(_bridge->isSignedIn());
}

// Without a registry or a device identity stored, none appears.
TEST_F(LogoutUseCaseTest, KeepsOnlyWhatWasThere) {
  _preferences->clear();
  testing::runTask(_fixture.secureStore->remove(security::DeviceIdService::kStoredIdKey));
  EXPECT_EQ(logout(), LogoutUseCase::Outcome::SignedOut);
  // Looks for the key and not just its value, since an empty text written back would also count as
  // an entry.
  EXPECT_FALSE(_preferences->contains(app::SessionRegistryServiceImpl::kKey));
  EXPECT_FALSE(stored(security::DeviceIdService::kStoredIdKey).has_value());
}

// A secure store that fails stops the logout: the holder is not told, so the user stays signed
// in and can try again.
TEST_F(LogoutUseCaseTest, AFailingSecureStoreStopsBeforeAnyoneIsTold) {
  // The failure hits the first secure access of the logout, the read of the device identity. The
  // wipe is therefore never reached, and the access code is still there afterwards.
  _fixture.secureStore->failNext();
  // The condition of the next wait never holds, so it uses up its 300 ms. That gives a Logout
  // event posted by mistake the time to reach the holder before the state is checked.
  EXPECT_EQ(logout(), LogoutUseCase::Outcome::SecureStoreNotCleared);
  (void)testing::waitUntil([] { return false; }, 300ms);
  EXPECT_TRUE(std::holds_alternative<AuthAuthenticated>(_last));
  EXPECT_TRUE(_bridge->isSignedIn());
  EXPECT_EQ(stored(QStringLiteral("access_code")), kCode);

  // The first run had already cleared the preferences, so this also shows that a second run copes
  // with a half-finished logout.
  EXPECT_EQ(logout(), LogoutUseCase::Outcome::SignedOut);
  EXPECT_FALSE(stored(QStringLiteral("access_code")).has_value());
}

// The holder gone (the view tree closed meanwhile): the stores are still cleared.
TEST_F(LogoutUseCaseTest, AHolderGoneStillClearsTheStores) {
  // An empty weak pointer locks to null just as an expired one does. The fixture's own bloc still
  // lives but is not passed, and the outcome is SignedOut although nobody was told.
  const std::weak_ptr<AuthBloc> gone;
  EXPECT_EQ(testing::runTask(LogoutUseCase(_preferences, _fixture.secureStore).run(gone)),
            LogoutUseCase::Outcome::SignedOut);
  EXPECT_FALSE(stored(QStringLiteral("access_code")).has_value());
  EXPECT_EQ(stored(security::DeviceIdService::kStoredIdKey), kFingerprint);
}

}  // namespace
}  // namespace zelk::auth
