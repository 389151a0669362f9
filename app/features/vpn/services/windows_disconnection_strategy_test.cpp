/*
 * Runs the disconnection strategy against a real WindowsVpnService with a fake tunnel client, and
 * against a port that stays silent, to check the phase reached, the timing and the kill-switch
 * call. The fixture routes plugin calls to a recording native handler and collects logger lines,
 * so a test can look at both. Time is virtual: tests move the clock in steps and pump the event
 * loop in between, so a two-second time-out takes little real time.
 */
#include "app/features/vpn/services/windows_disconnection_strategy.h"
#include "app/features/vpn/services/vpn_service_test_support.h"

#include "app/core/services/logger.h"
#include "foundation/channels/native/method_channel.h"
#include "foundation/channels/native/plugin_registrar.h"
#include "foundation/channels/plugin_host.h"
#include "plugin/app/vevidad_plugin.h"
#include "v2ray_desktop_client/utils/res_path.h"

#include <QFile>

#include <gtest/gtest.h>

namespace zelk::vpn {
namespace {

using namespace test;

// The native side of the plugin's channel, recording the kill-switch calls.
struct NativeSide {
  bool refuse = false;
  std::vector<bool> enabled;

  void registerOn(channels::PluginHost& host) {
    host.registerPlugin([this](ZelkPluginRegistrar* handle) {
      auto* registrar = channels::native::PluginRegistrar::ForHandle(handle);
      channels::native::MethodChannel(registrar->messenger(), "ver.ivedavu/vpn_methods")
          .SetMethodCallHandler(
              [this](const channels::native::MethodCall& call, std::unique_ptr<channels::native::MethodResult> result) {
                const auto& args = call.arguments().get<channels::EncodableMap>();
                // Recorded before the refusal is decided, so a refused call still counts as made.
                enabled.push_back(args.at(channels::EncodableValue("enabled")).get<bool>());
                if (refuse) {
                  result->Error("KILL_SWITCH_FAILED", "refused");
                } else {
                  result->Success(channels::EncodableValue(true));
                }
              });
    });
  }
};

// A port whose disconnect completes without ever announcing disconnected.
class SilentPort final : public VpnServicePort {
 public:
  QCoro::Task<> connect(VpnConfig, Token) override { co_return; }
  QCoro::Task<> disconnect(Token) override { co_return; }
  QCoro::Task<> reconnect(Token) override { co_return; }
  QCoro::Task<bool> requestVpnPermission() override { co_return true; }
  QCoro::Task<VpnConnectionState> queryNativeStatus() override { co_return VpnConnectionState::connected; }
  QueuedBroadcast<VpnStateReport>& connectionState() override { return states; }
  QueuedBroadcast<VpnConnectionEvent>& connectionEvents() override { return events; }
  std::optional<QString> lastError() const override { return std::nullopt; }
  void dispose() override {}

  QueuedBroadcast<VpnStateReport> states;
  QueuedBroadcast<VpnConnectionEvent> events;
};

class DisconnectionStrategyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp.isValid());
    // An empty file is enough: connect only checks that a file of this name exists in the
    // directory it is given.
    QFile xray(tmp.path() + "/" + v2ray::programFileName(QStringLiteral("xray")));
    ASSERT_TRUE(xray.open(QIODevice::WriteOnly));
    native.registerOn(host);
    plugin::VeviDadPlugin::attach(&host);
    app::Logger::setSink([this](const QString& line) { errors.append(line); });
    WindowsVpnServiceSettings settings;
    settings.executableDirectory = [d = tmp.path()] { return fixedDirectory(d); };
    service = std::make_shared<WindowsVpnService>(fakeFactory(script, clock), settings, clock, log);
  }

  void TearDown() override {
    service->dispose();
    // Gives the detached stop from dispose() time to run while the clock and the client still
    // exist.
    advance(3s);
    // Undone before the host member is destroyed, so the plugin is not left attached to it.
    plugin::VeviDadPlugin::attach(nullptr);
    app::Logger::setSink({});
  }

  // Timers fire on the virtual clock, but work queued on the event loop needs a real pump, hence
  // the short one after each step. With the default step, 2 s are 20 rounds.
  void advance(std::chrono::milliseconds total, std::chrono::milliseconds step = 100ms) {
    for (std::chrono::milliseconds passed{0}; passed < total; passed += step) {
      clock.advance(step);
      testing::pumpFor(1ms);
    }
  }

  // The fake's first reading comes 1 s after the start and says connected because up is set. Two
  // virtual seconds must be enough for connect to finish.
  void connect() {
    script.up = true;
    const auto outcome = track(service->connect(vlessConfig()));
    advance(2s);
    ASSERT_TRUE(outcome->done);
  }

  DisconnectionResult run(bool killSwitch, std::optional<QString> sessionId, std::shared_ptr<VpnServicePort> port) {
    std::optional<DisconnectionResult> result;
    // The lambda captures nothing and takes all it needs as parameters, which are stored in the
    // coroutine; captures would die with the temporary lambda.
    auto task = [](WindowsDisconnectionStrategy strategy, bool k, std::optional<QString> id,
                   std::shared_ptr<VpnServicePort> p, std::optional<DisconnectionResult>* out) -> QCoro::Task<> {
      *out = co_await strategy.disconnect(k, id, p);
    }(WindowsDisconnectionStrategy(clock), killSwitch, std::move(sessionId), std::move(port), &result);
    // At most 100 rounds of 100 ms, 10 s of virtual time, so a strategy that hangs fails the test
    // instead of blocking it.
    for (int i = 0; i < 100 && !result; ++i) {
      advance(100ms);
    }
    EXPECT_TRUE(result.has_value());
    return result.value_or(DisconnectionResult{});
  }

  // The clock comes first because log and the service use it. Destruction runs in reverse, so the
  // service goes before the script and clock its client refers to.
  time::VirtualClock clock;
  app::DebugLogService log{[this] { return clock.now(); }};
  QTemporaryDir tmp;
  TunnelScript script;
  channels::PluginHost host;
  NativeSide native;
  std::shared_ptr<WindowsVpnService> service;
  QStringList errors;
};

TEST_F(DisconnectionStrategyTest, KillSwitchStepFollowsTheSetting) {
  struct Case {
    const char* name;
    bool killSwitch;
    std::optional<QString> sessionId;
    bool hadSession;
    std::vector<bool> calls;
  };
  // The empty-id row shows that the session id only decides hadSession; the kill switch follows
  // the setting alone.
  const std::vector<Case> cases = {
      {"setting off", false, QStringLiteral("sess-1"), true, {}},
      {"setting on", true, QStringLiteral("sess-1"), true, {true}},
      {"empty session id", true, QStringLiteral(""), false, {true}},
      {"no session id", false, std::nullopt, false, {}},
  };
  for (const auto& c : cases) {
    native.enabled.clear();
    connect();
    const auto result = run(c.killSwitch, c.sessionId, service);
    EXPECT_EQ(result.sessionId, c.sessionId) << c.name;
    EXPECT_EQ(result.hadSession, c.hadSession) << c.name;
    EXPECT_FALSE(result.metrics.timedOut) << c.name;
    EXPECT_EQ(result.metrics.phase, DisconnectionPhase::complete) << c.name;
    // Well below the 2000 ms time-out, so the disconnected report must have ended the wait.
    EXPECT_LT(result.metrics.duration, 500ms) << c.name;
    EXPECT_EQ(native.enabled, c.calls) << c.name;
  }
  EXPECT_TRUE(errors.isEmpty());
}

TEST_F(DisconnectionStrategyTest, AFailedServiceDisconnectLeavesTheKillSwitchAlone) {
  connect();
  // Makes the client's stop throw, which the service turns into a failed disconnect; the strategy
  // then ends before its wait.
  script.failStop = true;
  const auto result = run(true, QStringLiteral("sess-1"), service);
  EXPECT_EQ(result.metrics.phase, DisconnectionPhase::vpnDisconnect);
  EXPECT_FALSE(result.metrics.timedOut);
  EXPECT_TRUE(native.enabled.empty());
  EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [](const QString& line) {
    return line.contains(QStringLiteral("Windows disconnect failed"));
  }));
}

TEST_F(DisconnectionStrategyTest, NoConfirmationTimesOutAfterTwoSecondsAndStillTurnsTheKillSwitchOn) {
  const auto result = run(true, QStringLiteral("sess-1"), std::make_shared<SilentPort>());
  EXPECT_TRUE(result.metrics.timedOut);
  EXPECT_EQ(result.metrics.phase, DisconnectionPhase::complete);
  EXPECT_GE(result.metrics.duration, 2000ms);
  EXPECT_LT(result.metrics.duration, 2200ms);
  EXPECT_EQ(native.enabled, std::vector<bool>{true});
  // The first 32 characters end with the leading digit of the duration, which is 2 for 2000 to
  // 2199 ms.
  EXPECT_EQ(result.metrics.toString().left(32), QStringLiteral("DisconnectionMetrics(duration: 2"));
}

TEST_F(DisconnectionStrategyTest, AFailingKillSwitchIsLoggedAndTheResultStands) {
  native.refuse = true;
  connect();
  const auto result = run(true, QStringLiteral("sess-1"), service);
  EXPECT_EQ(result.metrics.phase, DisconnectionPhase::complete);
  // The call was made and refused, yet the phase above stays complete.
  EXPECT_EQ(native.enabled, std::vector<bool>{true});
  EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [](const QString& line) {
    return line.contains(QStringLiteral("Windows disconnect: Failed to enable WFP kill switch: "));
  }));
}

}  // namespace
}  // namespace zelk::vpn
