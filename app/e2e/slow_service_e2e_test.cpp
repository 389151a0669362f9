// The outside VPN service thinking for 3 s over every kill-switch change, as a busy machine's
// service may, in the real application: settings changes, the sign-in and a connect and
// disconnect each wait for it, and the UI thread goes on meanwhile. With the window in the
// tray, a timer of the UI thread ticking every 16 ms is never held up by the service, only by
// the application's own steps, each well under 100 ms: the plugin's tests bound a channel call
// alone to a frame, but here a connect's first step or a settings write, in this sanitized
// program on a loaded machine, takes up to some 50 ms of its own. The tunnel's programs are
// never waited for on that thread either: their stop costs it at most one 60 Hz frame; their
// start is bound like the steps, since starting a program forks this sanitized test program's
// large address space, tens of milliseconds.

#include "app/e2e/e2e_app.h"
#include "testing/support/child_programs.h"
#include "testing/support/loopback_port.h"
#include "testing/support/tick_watch.h"

#include "app/features/auth/auth_bloc.h"
#include "app/features/servers/server_bloc.h"
#include "app/features/settings/settings_bloc.h"
#include "foundation/view/provider.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <iostream>

namespace zelk::e2e {
namespace {

const QString kCode = QStringLiteral("ZELK-DEMO-PREM-0001");
constexpr qint64 kLongestWaitMs = 100;
// The watch's tick and one 60 Hz frame after it.
constexpr qint64 kTickMs = 16;
constexpr qint64 kOneFrameLateMs = kTickMs + 17;
constexpr qint64 kProgramStartsMs = 100;
constexpr qint64 kServiceThinksMs = 3000;

class SlowServiceE2eTest : public E2eTest {
 protected:
  void SetUp() override {
    E2eTest::SetUp();
    vpnService().stop();
    ASSERT_TRUE(vpnService().start({"slow=" + std::to_string(kServiceThinksMs) + "@set_kill_switch"}));
    // The pipe's waits well beyond the service's thinking, as they are in the application.
    ::setenv("ZELK_PIPE_TIMEOUT_MS", "20000", 1);
  }

  void TearDown() override {
    E2eTest::TearDown();
    ::setenv("ZELK_PIPE_TIMEOUT_MS", "2000", 1);
  }

  // The "enabled" of every kill-switch change the service was sent, in order.
  [[nodiscard]] std::vector<bool> killSwitchChanges() {
    std::vector<bool> changes;
    for (const auto& line : vpnService().requests()) {
      const auto request = nlohmann::json::parse(line);
      if (request.value("cmd", "") == "set_kill_switch") {
        changes.push_back(request["settings"].value("enabled", false));
      }
    }
    return changes;
  }

  // Runs the loop until the service has been sent `count` changes and has answered them all.
  bool waitForChanges(std::size_t count) {
    if (!waitFor([&] { return killSwitchChanges().size() >= count; }, 30000)) {
      return false;
    }
    settle(3500);
    return true;
  }

  struct Watched {
    const char* name;
    qint64 longestMs;
    qint64 longestOwnMs;
  };

  // Runs `phase` and what it set going with the timer watching.
  template <class Phase>
  Watched watched(const char* name, Phase phase) {
    zelk::testing::TickWatch watch{std::chrono::milliseconds(kTickMs), std::chrono::milliseconds(kOneFrameLateMs)};
    watch.start();
    phase();
    watch.stop();
    std::cout << name << ": " << watch.ticks() << " ticks, longest wait " << watch.longestMs() << " ms, "
              << watch.longestOwnMs() << " ms of it the program's own; late (own, of it on a processor, wall):";
    for (const auto& late : watch.late()) {
      std::cout << " " << late.ownMs << "/" << late.cpuMs << "/" << late.wallMs << "@" << late.atMs;
    }
    std::cout << std::endl;
    EXPECT_GT(watch.ticks(), 0) << name;
    return Watched{name, watch.longestMs(), watch.longestOwnMs()};
  }
};

TEST_F(SlowServiceE2eTest, WindowKeepsTickingWhileTheServiceThinks) {
  ASSERT_FALSE(zelk::testing::portAccepts(10808)) << "the local SOCKS port is taken";
  preferences().setBool(QStringLiteral("code_entered"), true);
  preferences().setBool(QStringLiteral("onboarding_complete"), true);
  startApp(393, 852);
  ASSERT_TRUE(waitForVisible(QStringLiteral("WelcomeScreen"), 20000));
  auto* welcome = find(QStringLiteral("WelcomeScreen"));
  auto settings = view::Provider<settings::SettingsBloc>::of(welcome);
  auto vpnBloc = view::Provider<vpn::VpnConnectionBloc>::of(welcome);
  auto auth = di::ServiceLocator::instance().get<auth::AuthBloc>();
  ASSERT_TRUE(settings && vpnBloc && auth);
  const auto loaded = [&]() -> const settings::SettingsLoaded* {
    return std::get_if<settings::SettingsLoaded>(&settings->state());
  };
  ASSERT_TRUE(waitFor([&] { return loaded() != nullptr; }, 30000));
  ASSERT_FALSE(loaded()->killSwitchEnabled);
  settle(1000);
  vpnService().clearJournal();

  // In view, its pictures playing: the kill switch switched on, as the settings' toggle sends
  // it. A frame of this sanitized build takes a few hundred milliseconds on a loaded machine,
  // so here the bound is only that the window never waits for the service.
  const Watched inView = watched("settings change, in view", [&] {
    settings->add(settings::UpdateKillSwitch{true});
    EXPECT_TRUE(waitFor([&] { return loaded() && loaded()->killSwitchEnabled; }, 30000));
    EXPECT_TRUE(waitForChanges(1));
  });
  EXPECT_LT(inView.longestOwnMs, kServiceThinksMs / 2) << "the window waited for the service";

  // In the tray, where nothing paints: every wait of the UI thread is the application's own.
  window()->hide();
  flush();
  settle(1000);

  // The sign-in, as the code entry sends it; with the setting on it turns the kill switch on.
  const Watched signIn = watched("sign-in", [&] {
    auth->add(auth::ValidateAccessCode{kCode});
    EXPECT_TRUE(waitFor([&] { return std::holds_alternative<auth::AuthAuthenticated>(auth->state()); }, 60000));
    EXPECT_TRUE(waitForChanges(2));
  });

  // A double click on the toggle: off and on again, both calls at the service at once.
  const Watched doubleClick = watched("settings double click", [&] {
    settings->add(settings::UpdateKillSwitch{false});
    settings->add(settings::UpdateKillSwitch{true});
    EXPECT_TRUE(waitForChanges(4));
    settle(3500);
    EXPECT_TRUE(loaded() && loaded()->killSwitchEnabled);
  });

  // A server with room, as the list's tap picks it; connect and disconnect: off at the start of
  // the connect, on again at the end of the disconnect.
  auto serverBloc = view::Provider<servers::ServerBloc>::of(welcome);
  ASSERT_NE(serverBloc, nullptr);
  std::optional<servers::Server> server;
  ASSERT_TRUE(waitFor(
      [&] {
        for (const auto& candidate : *serverBloc->state().servers()) {
          if (candidate.availableSlots.value_or(0) > 0) {
            server = candidate;
            return true;
          }
        }
        return false;
      },
      15000))
      << serverBloc->state().servers()->size() << " servers, none with room";
  serverBloc->add(servers::SelectServer{*server});
  settle(1000);
  // The whole of it, with the tunnel's programs started and stopped, and the two stretches in
  // which the engine waits for the service.
  zelk::testing::TickWatch whole;
  whole.start();
  const Watched connect = watched("connect, while the service thinks", [&] {
    vpnBloc->add(vpn::ConnectVpn{*server, std::get<auth::AuthAuthenticated>(auth->state()).accessCode.code, false});
    EXPECT_TRUE(waitFor([&] { return killSwitchChanges().size() >= 5; }, 30000));
    settle(kServiceThinksMs - 300);
  });
  // From the service's answer: xray and sing-box started, then three statistics readings
  // (two programs started each); then the disconnect, both programs stopped, up to its
  // kill-switch change.
  const Watched tunnelStart = watched("tunnel start", [&] {
    EXPECT_TRUE(waitFor([&] { return std::holds_alternative<vpn::VpnConnected>(vpnBloc->state()); }, 60000));
    settle(3000);
  });
  const Watched tunnelStop = watched("tunnel stop", [&] {
    vpnBloc->add(vpn::DisconnectVpn{});
    EXPECT_TRUE(waitFor([&] { return std::holds_alternative<vpn::VpnDisconnected>(vpnBloc->state()); }, 20000));
    EXPECT_TRUE(waitFor([&] { return killSwitchChanges().size() >= 6; }, 30000));
  });
  const Watched disconnect = watched("disconnect, while the service thinks", [&] { settle(kServiceThinksMs - 300); });
  settle(1000);
  whole.stop();
  std::cout << "connect and disconnect in all: " << whole.ticks() << " ticks, longest wait " << whole.longestMs()
            << " ms, " << whole.longestOwnMs() << " ms of it the program's own" << std::endl;

  EXPECT_EQ(killSwitchChanges(), (std::vector<bool>{true, true, false, true, false, true}));
  for (const Watched* phase : {&signIn, &doubleClick, &connect, &disconnect}) {
    EXPECT_LE(phase->longestOwnMs, kLongestWaitMs) << phase->name;
  }
  EXPECT_LE(tunnelStart.longestOwnMs, kProgramStartsMs);
  EXPECT_LE(tunnelStop.longestOwnMs, kOneFrameLateMs);
  EXPECT_LE(whole.longestOwnMs(), kProgramStartsMs);
  EXPECT_TRUE(waitFor([] { return !zelk::testing::tunnelProgramsRunning(); }, 8000))
      << zelk::testing::childPrograms().join(",").toStdString();
}

}  // namespace
}  // namespace zelk::e2e
