/*
 * Drives the sign-in bloc against a test backend, with a clock the tests move themselves, and
 * records the emitted states and log lines. A test builds a bloc with makeBloc(), adds events,
 * waits for a total number of states, then checks the states, the stored keys and the status
 * bridge. The state list, the store and the backend outlive a single bloc, so tests that build
 * several reset what they need. Where nothing more may happen, settle() gives late work time to
 * show itself.
 */
#include "app/features/auth/auth_bloc.h"

#include "app/core/api/interceptors/auth_failure_notifier.h"
#include "app/core/api/interceptors/token_acquisition_gate.h"
#include "app/core/services/logger.h"
#include "testing/support/backend_fixture.h"
#include "foundation/channels/native/method_channel.h"
#include "foundation/channels/native/plugin_registrar.h"
#include "foundation/channels/plugin_host.h"
#include "plugin/app/vevidad_plugin.h"

#include <gtest/gtest.h>

namespace zelk::auth {
namespace {

using namespace std::chrono_literals;

const QString kPremium = QStringLiteral("ZELK-DEMO-PREM-0001");
// The device limit case relies on one other device being enough to fill this plan.
const QString kBasic = QStringLiteral("ZELK-DEMO-BASC-0001");

class AuthBlocTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const QString error = _fixture.start();
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    // Virtual time starts at the real date, because futureData() counts its 20 days from the
    // system clock.
    _fixture.clock.setNow(QDateTime::currentDateTime());
    // The sink holds this, so TearDown has to replace it before the test object goes.
    app::Logger::setSink([this](const QString& line) { _log.append(line); });
  }
  void TearDown() override {
    // The bloc goes first, while the sink and the fixture it works with are still in place.
    _bloc.reset();
    app::Logger::setSink({});
    // Undoes the attach() in KillSwitchAtSignIn, so the tests after it start without a native
    // side.
    plugin::VeviDadPlugin::attach(nullptr);
  }

  // Replaces the bloc of an earlier call but leaves _states, _log and the store as they are.
  // killSwitch stays empty in the dependencies, so the bloc takes the plugin's own port, which is
  // what KillSwitchAtSignIn exercises.
  AuthBloc& makeBloc() {
    AuthBlocDependencies deps;
    deps.api = _fixture.client;
    // Fixed facts let tests match the device fields of a token request, and storeSignIn() signs in
    // under the same id.
    deps.deviceId = std::make_shared<security::DeviceIdService>(
        _fixture.secureStore,
        security::DeviceFacts{[] { return QStringLiteral("this-machine"); }, [] { return QStringLiteral("Test PC"); }});
    deps.killSwitchSettings = std::make_shared<vpn::KillSwitchSettingsService>(_fixture.secureStore);
    deps.secureStore = _fixture.secureStore;
    deps.statusBridge = _bridge;
    _bloc = std::make_unique<AuthBloc>(deps, _fixture.clock);
    // Marks when the recheck timer began, so RecheckEveryThreeHundredSeconds can subtract the time
    // already spent.
    _created = _fixture.clock.elapsed();
    // Attached before the caller adds an event, so _states[0] is the first state an event caused;
    // the initial state isn't recorded.
    _subscription = _bloc->listen([this](const AuthState& state) { _states.push_back(state); });
    return *_bloc;
  }

  // Runs until the holder has published `count` states in all (virtual time moves while idle).
  [[nodiscard]] bool waitForStates(size_t count) {
    // The count runs from the last _states.clear(), not from this call: after a sign-in with two
    // states, one more is awaited with 3.
    return testing::waitAdvancing(
        _fixture.clock, [&] { return _states.size() >= count; }, 50ms);
  }
  // Lets outstanding work finish without moving virtual time far.
  void settle() {
    (void)testing::waitUntil([] { return false; }, 300ms);
  }

  // Empty when the key is absent, which is how tests tell a removed key from one holding an empty
  // text.
  [[nodiscard]] std::optional<QString> stored(const char* key) {
    return testing::runTask(_fixture.secureStore->read(QString::fromLatin1(key)));
  }
  void store(const char* key, const QString& value) {
    testing::runTask(_fixture.secureStore->write(QString::fromLatin1(key), value));
  }
  // packageAndRest has the form package|expiry|days. Without a token the start-up check has to
  // fetch one before it emits the cached sign-in; auth_time is fixed so that a restored value can
  // be compared with it.
  void storeSignIn(const QString& packageAndRest, bool withToken) {
    store("access_code", kPremium);
    store("code_data", packageAndRest);
    store("auth_time", QStringLiteral("2026-01-01T10:00:00.000"));
    if (withToken) {
      _fixture.signIn(kPremium, QStringLiteral("this-machine"));
    }
  }
  // A package name holding "|" gives more than three parts: "pro|plus" becomes
  // "pro|plus|<expiry>|20".
  [[nodiscard]] QString futureData(const QString& package = QStringLiteral("premium")) const {
    return package + "|" + isoText(QDateTime::currentDateTimeUtc().addDays(20)) + "|20";
  }
  [[nodiscard]] bool logged(const QString& text) const {
    return std::any_of(_log.begin(), _log.end(), [&](const QString& line) { return line.contains(text); });
  }
  // Needs at least one recorded state, since back() on an empty vector is undefined; callers wait
  // for a state first.
  [[nodiscard]] const AuthState& last() const { return _states.back(); }

  // Declared before _bloc and so destroyed after it, because the bloc keeps using the fixture's
  // clock.
  testing::BackendFixture _fixture;
  std::shared_ptr<app::AppStatusBridge> _bridge = std::make_shared<app::AppStatusBridge>();
  std::unique_ptr<AuthBloc> _bloc;
  time::Duration _created{0};
  async::Subscription _subscription;
  std::vector<AuthState> _states;
  QStringList _log;
};

TEST_F(AuthBlocTest, ValidCodeSignsInAndStoresTheKeys) {
  auto& bloc = makeBloc();
  bloc.add(ValidateAccessCode{kPremium});
  // Two states make up a full sign-in: validating, then authenticated.
  ASSERT_TRUE(waitForStates(2));
  EXPECT_EQ(_states[0], AuthState(AuthValidating{kPremium}));
  const auto* signedIn = std::get_if<AuthAuthenticated>(&_states[1]);
  ASSERT_NE(signedIn, nullptr);
  EXPECT_EQ(signedIn->accessCode.code, kPremium);
  EXPECT_EQ(signedIn->accessCode.packageType, "premium");
  EXPECT_TRUE(signedIn->torAllowed);
  // A lower bound and not an exact number, because partial days are cut off.
  EXPECT_GE(signedIn->accessCode.remainingDays, 363);
  EXPECT_TRUE(_bridge->isSignedIn());

  EXPECT_EQ(stored("access_code"), kPremium);
  // Splitting gives exactly three parts here because this package name holds no "|".
  const QStringList data = stored("code_data").value_or(QString()).split('|');
  ASSERT_EQ(data.size(), 3);
  EXPECT_EQ(data[0], "premium");
  // Compared as dates, which shows that the expiry comes through the ISO text with its
  // milliseconds.
  EXPECT_EQ(parseIso(data[1]), signedIn->accessCode.expiresAt);
  EXPECT_EQ(data[2].toInt(), signedIn->accessCode.remainingDays);
  EXPECT_TRUE(parseIso(stored("auth_time").value_or(QString())).isValid());
  EXPECT_TRUE(stored("access_token").has_value());
  EXPECT_TRUE(stored("session_id").value_or(QString()).startsWith("acct-"));
  const auto tokenRequests = _fixture.backend.requestsTo("/api/v1/auth/token");
  // One request is enough: a sign-in that works doesn't ask for a second token.
  ASSERT_EQ(tokenRequests.size(), 1u);
  const auto body = nlohmann::json::parse(tokenRequests[0]["body"].get<std::string>());
  EXPECT_EQ(body["device_id"], "this-machine");
  EXPECT_EQ(body["device_name"], "Test PC");
  // Gives the kill-switch step after the sign-in time to finish, to show that it adds no third
  // state.
  settle();
  EXPECT_EQ(_states.size(), 2u);
}

TEST_F(AuthBlocTest, SignInFailures) {
  struct Case {
    const char* name;
    QString code;
    std::function<void(testing::BackendFixture&)> arrange;
    // An empty message here means the text isn't compared, only the code.
    AuthError expected;
  };
  // The cases follow the order of the handler's steps only loosely: two fail at the token request
  // (device limit, 500) and three at validation (refused code, 503, 401). Each expects AuthError
  // as the second state.
  const Case cases[] = {
      {"invalid code", "ZELK-NOPE", nullptr, AuthError{"Invalid access code", QStringLiteral("invalid_code")}},
      {"device limit", kBasic,
       [](auto& f) { (void)testing::runTask(f.client->getAuthToken(kBasic, "another-machine", "Other PC")); },
       AuthError{"Device limit reached. Please remove an old session from another device and try again.",
                 QStringLiteral("max_connections")}},
      {"token server error", kPremium,
       [](auto& f) {
         // A 500 for the token ends the sign-in, unlike the 404 in
         // TokenNotFoundLetsTheSignInFinishWithoutAToken.
         f.backend.injectFault({{"path", "/api/v1/auth/token"},
                                {"status", 500},
                                {"times", -1},
                                {"json", {{"success", false}, {"error", "boom"}}}});
       },
       AuthError{"Server error. Please try again later.", QStringLiteral("server_error")}},
      {"validation 503", kPremium,
       [](auto& f) {
         // A 503 ends in the handler's general catch, so the fixed text is expected and not the
         // backend's "maintenance".
         f.backend.injectFault({{"path", "/api/v1/codes/validate"},
                                {"status", 503},
                                {"times", -1},
                                {"json", {{"success", false}, {"error", "maintenance"}}}});
       },
       AuthError{"Failed to validate access code", QStringLiteral("unknown_error")}},
      {"validation 401", kPremium,
       [](auto& f) {
         // A 401 keeps the error code it was thrown with, so "unauthorized" is expected where the
         // 503 gives "unknown_error".
         f.backend.injectFault({{"path", "/api/v1/codes/validate"},
                                {"status", 401},
                                {"times", -1},
                                {"json", {{"success", false}, {"error", "who are you"}}}});
       },
       AuthError{"", QStringLiteral("unauthorized")}},
  };
  for (const auto& c : cases) {
    // Backend, state list and store start fresh for each case; a fault or a used device slot left
    // from one case would change the next.
    _fixture.backend.reset();
    _states.clear();
    testing::runTask(_fixture.secureStore->removeAll());
    // The first case needs no preparation and passes a null function, which would throw if called.
    if (c.arrange) {
      c.arrange(_fixture);
    }
    auto& bloc = makeBloc();
    bloc.add(ValidateAccessCode{c.code});
    ASSERT_TRUE(waitForStates(2)) << c.name;
    const auto* error = std::get_if<AuthError>(&_states[1]);
    ASSERT_NE(error, nullptr) << c.name;
    EXPECT_EQ(error->code, c.expected.code) << c.name;
    if (!c.expected.message.isEmpty()) {
      EXPECT_EQ(error->message, c.expected.message) << c.name;
    }
    EXPECT_FALSE(_bridge->isSignedIn()) << c.name;
    // A code left in the store would be restored at the next start, although this sign-in failed.
    EXPECT_FALSE(stored("access_code").has_value()) << c.name;
  }
}

TEST_F(AuthBlocTest, TokenNotFoundLetsTheSignInFinishWithoutAToken) {
  _fixture.backend.injectFault(
      {{"path", "/api/v1/auth/token"}, {"status", 404}, {"json", {{"success", false}, {"error", "no"}}}});
  auto& bloc = makeBloc();
  bloc.add(ValidateAccessCode{kPremium});
  ASSERT_TRUE(waitForStates(2));
  EXPECT_TRUE(std::holds_alternative<AuthAuthenticated>(_states[1]));
  EXPECT_EQ(stored("access_code"), kPremium);
  // The code is kept without a token, so the next start finds none and asks for one again.
  EXPECT_FALSE(stored("access_token").has_value());
}

TEST_F(AuthBlocTest, StartUpWithoutKeys) {
  // Set to signed in beforehand, so the last check proves that the handler itself switched it off.
  _bridge->updateAuthentication(true, true);
  auto& bloc = makeBloc();
  bloc.add(CheckAuthStatus{});
  ASSERT_TRUE(waitForStates(1));
  EXPECT_EQ(last(), AuthState(AuthUnauthenticated{}));
  EXPECT_FALSE(_bridge->isSignedIn());
}

TEST_F(AuthBlocTest, StartUpWithExpiredCodeDataClearsTheKeys) {
  // The expiry lies in the past, so the check ends on the local date before any online validation.
  storeSignIn(QStringLiteral("premium|2020-01-01T00:00:00.000Z|3"), true);
  _bridge->updateAuthentication(true, true);
  auto& bloc = makeBloc();
  bloc.add(CheckAuthStatus{});
  // A single state is expected: the cached sign-in isn't emitted first when it has already
  // expired.
  ASSERT_TRUE(waitForStates(1));
  const auto* expired = std::get_if<AuthExpired>(&last());
  ASSERT_NE(expired, nullptr);
  EXPECT_EQ(expired->accessCode.packageType, "premium");
  // The 3 is read back from the stored text and not worked out again from the expiry.
  EXPECT_EQ(expired->accessCode.remainingDays, 3);
  // Covers the keys of the sign-in record as well as those written with the token.
  for (const char* key : {"access_code", "code_data", "auth_time", "access_token", "session_id"}) {
    EXPECT_FALSE(stored(key).has_value()) << key;
  }
  // The tray no longer offers a connect that must fail.
  EXPECT_FALSE(_bridge->isSignedIn());
}

TEST_F(AuthBlocTest, StartUpWithUnreadableCodeDataKeepsTheKeys) {
  // One fault per text: the days are missing, the expiry isn't a date, the days aren't a number.
  for (const QString& data : {QStringLiteral("premium|2030-01-01T00:00:00Z"), QStringLiteral("premium|never|3"),
                              QStringLiteral("premium|2030-01-01T00:00:00Z|many")}) {
    _states.clear();
    storeSignIn(data, false);
    auto& bloc = makeBloc();
    bloc.add(CheckAuthStatus{});
    ASSERT_TRUE(waitForStates(1)) << data.toStdString();
    EXPECT_EQ(last(), AuthState(AuthUnauthenticated{})) << data.toStdString();
    // Unlike an expired code, an unreadable one removes nothing from the store.
    EXPECT_EQ(stored("code_data"), data);
    EXPECT_EQ(stored("access_code"), kPremium);
    EXPECT_TRUE(logged("Error checking auth status"));
  }
}

TEST_F(AuthBlocTest, StartUpRestoresThenRefreshesOnline) {
  // A package name holding "|" stays whole; the expiry and days are read from the right.
  storeSignIn(futureData(QStringLiteral("pro|plus")), false);
  auto& bloc = makeBloc();
  bloc.add(CheckAuthStatus{});
  // The first state comes from the store, the second from the backend's answer.
  ASSERT_TRUE(waitForStates(2));
  const auto* cached = std::get_if<AuthAuthenticated>(&_states[0]);
  ASSERT_NE(cached, nullptr);
  EXPECT_EQ(cached->accessCode.packageType, "pro|plus");
  EXPECT_EQ(cached->accessCode.remainingDays, 20);
  EXPECT_EQ(cached->authTime, parseIso("2026-01-01T10:00:00.000"));
  // Without a stored token one is fetched first.
  EXPECT_TRUE(stored("access_token").has_value());
  const auto* refreshed = std::get_if<AuthAuthenticated>(&_states[1]);
  ASSERT_NE(refreshed, nullptr);
  // The backend's package name replaces the stored "pro|plus", in the state and in code_data.
  EXPECT_EQ(refreshed->accessCode.packageType, "premium");
  // A refresh updates the plan data without counting as a new sign-in.
  EXPECT_EQ(refreshed->authTime, cached->authTime);
  EXPECT_TRUE(stored("code_data").value_or(QString()).startsWith("premium|"));
  EXPECT_TRUE(_bridge->isSignedIn());
  // The token was fetched behind the gate, which has to be closed again afterwards or it would
  // stay pending for later tests.
  EXPECT_FALSE(api::TokenAcquisitionGate::instance().isPending());
}

TEST_F(AuthBlocTest, StartUpWithTheBackendDownStaysSignedInOnCachedData) {
  storeSignIn(futureData(), true);
  // Stopped once the token is stored, so start-up goes straight to the cached sign-in and only the
  // validation fails.
  _fixture.backend.stop();
  auto& bloc = makeBloc();
  bloc.add(CheckAuthStatus{});
  ASSERT_TRUE(waitForStates(1));
  // validateOnline drops its error without a log line, so this text comes from the layer below it.
  // Waiting for it makes sure the validation has failed before the final state is checked.
  ASSERT_TRUE(testing::waitAdvancing(
      _fixture.clock, [&] { return logged("Code validation failed"); }, 250ms));
  settle();
  const auto* signedIn = std::get_if<AuthAuthenticated>(&last());
  ASSERT_NE(signedIn, nullptr);
  EXPECT_EQ(signedIn->accessCode.packageType, "premium");
  EXPECT_TRUE(_bridge->isSignedIn());
  EXPECT_EQ(stored("access_code"), kPremium);
}

TEST_F(AuthBlocTest, StartUpTokenRefusedTakesTheExpiryPath) {
  storeSignIn(futureData(), false);
  // A 403 for the token at start ends the stored sign-in, whereas during ValidateAccessCode it
  // reports the device limit.
  _fixture.backend.injectFault(
      {{"path", "/api/v1/auth/token"}, {"status", 403}, {"json", {{"success", false}, {"error", "expired"}}}});
  auto& bloc = makeBloc();
  bloc.add(CheckAuthStatus{});
  // AuthExpired is the first state, since the token is refused before the cached sign-in would be
  // emitted.
  ASSERT_TRUE(waitForStates(1));
  EXPECT_TRUE(std::holds_alternative<AuthExpired>(last()));
  EXPECT_FALSE(stored("access_code").has_value());
  EXPECT_FALSE(api::TokenAcquisitionGate::instance().isPending());
}

TEST_F(AuthBlocTest, RevocationThroughTheNotifierSignsOut) {
  auto& bloc = makeBloc();
  bloc.add(ValidateAccessCode{kPremium});
  ASSERT_TRUE(waitForStates(2));
  api::AuthFailureNotifier::instance().notify(api::AuthFailureNotifier::kSessionRevoked);
  // The third state comes from the Logout the notification was turned into, which explains its
  // message.
  ASSERT_TRUE(waitForStates(3));
  EXPECT_EQ(last(), AuthState(AuthUnauthenticated{QStringLiteral("User logged out")}));
  EXPECT_FALSE(_bridge->isSignedIn());
  for (const char* key : {"access_code", "code_data", "auth_time", "access_token", "session_id"}) {
    EXPECT_FALSE(stored(key).has_value()) << key;
  }
  // A closed holder no longer listens.
  bloc.close();
  // Without the cancelled subscription this second notice would add another Logout and a fourth
  // state.
  api::AuthFailureNotifier::instance().notify("again");
  settle();
  EXPECT_EQ(_states.size(), 3u);
}

TEST_F(AuthBlocTest, RefreshRacingALogoutNeverUndoesIt) {
  auto& bloc = makeBloc();
  bloc.add(ValidateAccessCode{kPremium});
  ASSERT_TRUE(waitForStates(2));
  // Holds the recheck's answer back for 400 ms, long enough for the sign-out to overtake it.
  _fixture.backend.injectFault({{"path", "/api/v1/codes/validate"}, {"delay_ms", 400}});
  bloc.add(RefreshAuthStatus{});
  // The sign-in made the first request. Waiting for the second makes sure the recheck is in flight
  // before Logout is added.
  ASSERT_TRUE(testing::waitUntil([&] { return _fixture.requestCount("/api/v1/codes/validate") == 2; }));
  bloc.add(Logout{});
  // Waits in real time and leaves virtual time alone, so no timer tick adds a further recheck.
  ASSERT_TRUE(testing::waitUntil([&] { return _states.size() >= 3; }));
  (void)testing::waitUntil([] { return false; }, 800ms);
  // The 800 ms wait outlasts the 400 ms delay, so the late answer has arrived and was dropped
  // without a state or a write.
  EXPECT_EQ(_states.size(), 3u);
  EXPECT_EQ(last(), AuthState(AuthUnauthenticated{QStringLiteral("User logged out")}));
  EXPECT_FALSE(stored("access_code").has_value());
  EXPECT_FALSE(stored("code_data").has_value());
}

TEST_F(AuthBlocTest, RecheckEveryThreeHundredSeconds) {
  auto& bloc = makeBloc();
  bloc.add(ValidateAccessCode{kPremium});
  ASSERT_TRUE(waitForStates(2));
  // Later counts are compared with this one, because the sign-in itself has already called the
  // same path.
  const int before = _fixture.requestCount("/api/v1/codes/validate");
  // The timer started with the holder; time has moved a little while signing in.
  _fixture.clock.advance(299s - (_fixture.clock.elapsed() - _created));
  // The clock now stands 299 s after the bloc was made: had signing in taken 2 s, it was moved by
  // 297 s.
  settle();
  EXPECT_EQ(_fixture.requestCount("/api/v1/codes/validate"), before);
  // One more second completes the 300 s interval and triggers exactly one recheck.
  _fixture.clock.advance(1s);
  ASSERT_TRUE(testing::waitUntil([&] { return _fixture.requestCount("/api/v1/codes/validate") == before + 1; }));
  settle();
  EXPECT_TRUE(std::holds_alternative<AuthAuthenticated>(last()));

  // A code the backend no longer accepts expires at the next recheck.
  _fixture.backend.injectFault({{"path", "/api/v1/codes/validate"},
                                {"status", 200},
                                {"json", {{"success", true}, {"data", {{"valid", false}}}}}});
  // A whole further interval brings the next tick, whose answer is read properly but says the code
  // isn't valid.
  _fixture.clock.advance(300s);
  ASSERT_TRUE(testing::waitUntil([&] { return std::holds_alternative<AuthExpired>(last()); }));
  EXPECT_FALSE(stored("access_code").has_value());
  EXPECT_FALSE(_bridge->isSignedIn());
}

// The native side on the real channel, counting the kill-switch calls.
struct KillSwitchSide {
  int calls = 0;
  // The handler holds this, so the object has to be alive for each call that arrives over the
  // channel.
  void registerOn(channels::PluginHost& host) {
    host.registerPlugin([this](ZelkPluginRegistrar* handle) {
      auto* registrar = channels::native::PluginRegistrar::ForHandle(handle);
      // The channel object is a temporary; the handler set through it stays registered with the
      // messenger, as the counted call in the test shows.
      channels::native::MethodChannel(registrar->messenger(), plugin::VeviDadPlugin::kMethodChannel)
          .SetMethodCallHandler(
              [this](const channels::native::MethodCall& call, std::unique_ptr<channels::native::MethodResult> result) {
                if (call.methodName() == "setKillSwitch") {
                  ++calls;
                  result->Success(channels::EncodableValue(true));
                } else {
                  // Other methods are answered too, so a caller isn't left waiting for a result.
                  result->NotImplemented();
                }
              });
    });
  }
};

TEST_F(AuthBlocTest, KillSwitchAtSignIn) {
  // The setting is kept as text in the same store the settings service reads, and it holds for
  // both blocs below.
  store("kill_switch_enabled", "true");
  {
    // No native side: logged, and the user stays signed in.
    auto& bloc = makeBloc();
    bloc.add(ValidateAccessCode{kPremium});
    ASSERT_TRUE(waitForStates(2));
    // The switch is tried after the signed-in state is emitted, so two states alone don't show
    // that the attempt has failed.
    ASSERT_TRUE(testing::waitUntil([&] { return logged("Failed to enable Windows kill switch"); }));
    settle();
    EXPECT_EQ(_states.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<AuthAuthenticated>(last()));
    EXPECT_TRUE(_bridge->isSignedIn());
  }
  channels::PluginHost host;
  KillSwitchSide native;
  native.registerOn(host);
  // Attached after registration, so the next bloc's call finds the handler ready.
  plugin::VeviDadPlugin::attach(&host);
  _states.clear();
  auto& bloc = makeBloc();
  // The first bloc's sign-in is still in the store, so start-up restores it and goes through the
  // same kill-switch step.
  bloc.add(CheckAuthStatus{});
  ASSERT_TRUE(waitForStates(1));
  ASSERT_TRUE(testing::waitUntil([&] { return native.calls == 1; }));

  // With the setting off nothing is switched.
  store("kill_switch_enabled", "false");
  _states.clear();
  auto& again = makeBloc();
  again.add(ValidateAccessCode{kPremium});
  ASSERT_TRUE(waitForStates(2));
  settle();
  // Still the one call from the start-up before: with the setting off, a complete sign-in adds
  // none.
  EXPECT_EQ(native.calls, 1);
}

TEST_F(AuthBlocTest, ClearAuthErrorOnlyLeavesAnError) {
  auto& bloc = makeBloc();
  // Sent in the initial state, where it must emit nothing.
  bloc.add(ClearAuthError{});
  settle();
  EXPECT_TRUE(_states.empty());
  bloc.add(ValidateAccessCode{"ZELK-NOPE"});
  // A refused code gives validating and then the error, which puts the bloc in the one state the
  // event acts on.
  ASSERT_TRUE(waitForStates(2));
  bloc.add(ClearAuthError{});
  ASSERT_TRUE(waitForStates(3));
  EXPECT_EQ(last(), AuthState(AuthUnauthenticated{}));
}

TEST_F(AuthBlocTest, FreeTrial) {
  auto& bloc = makeBloc();
  bloc.add(RequestFreeAccess{});
  ASSERT_TRUE(waitForStates(2));
  EXPECT_EQ(_states[0], AuthState(AuthValidating{"trial"}));
  const auto* signedIn = std::get_if<AuthAuthenticated>(&_states[1]);
  ASSERT_NE(signedIn, nullptr);
  EXPECT_TRUE(signedIn->accessCode.code.startsWith("ZELK-FREE-"));
  // The plan comes from the backend's answer; the bloc would use "maximum" if the field were
  // missing. "basic" is also what turns Tor off in the next check.
  EXPECT_EQ(signedIn->accessCode.packageType, "basic");
  EXPECT_FALSE(signedIn->torAllowed);
  EXPECT_TRUE(stored("access_token").has_value());
  EXPECT_EQ(stored("access_code"), signedIn->accessCode.code);

  // The same device again: the trial is over.
  bloc.add(RequestFreeAccess{});
  // Four in total: validating and authenticated from the first request, validating and the error
  // from the second.
  ASSERT_TRUE(waitForStates(4));
  const auto* error = std::get_if<AuthError>(&last());
  ASSERT_NE(error, nullptr);
  // The bloc's own wording, put in place of the text the error carried.
  EXPECT_EQ(error->message, "Free trial period has ended. Please purchase a subscription.");
  EXPECT_TRUE(error->code.has_value()) << error->code.value_or("").toStdString();
}

}  // namespace
}  // namespace zelk::auth
