// A whole connect on this machine: the real container, the backend client against the
// stand-in backend over HTTPS, the real tunnel client running the stand-in programs beside
// a test executable directory, and the native plugin loaded against the stand-in service.

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTcpSocket>
#include <nlohmann/json.hpp>
#include <signal.h>

#include "app/core/api/api_client.h"
#include "app/core/services/session_registry_service.h"
#include "app/features/vpn/bloc/vpn_connection_bloc.h"
#include "app/features/vpn/services/windows_vpn_service.h"
#include "foundation/di/service_locator.h"
#include "testing/fake_ip_lookup/fake_http_server.h"
#include "testing/support/engine_fixture.h"
#include "testing/support/loopback_port.h"
#include "testing/support/task_helpers.h"

namespace zelk::vpn {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using testing::childPrograms;
using testing::portAccepts;
using testing::runningTunnels;

const QString kCode = testing::kDemoCode;

bool runUntil(const std::function<bool()>& done, int limitMs) {
  return testing::waitUntil(done, std::chrono::milliseconds(limitMs));
}

class WholeConnectTest : public testing::EngineFixture {
 protected:
  void SetUp() override {
    ASSERT_FALSE(portAccepts(10808)) << "the local SOCKS port is taken";
    EngineFixture::SetUp();
    if (HasFatalFailure()) {
      return;
    }
    subscription = bloc->listen([this](const VpnState& s) {
      states.push_back(s);
      if (std::holds_alternative<VpnConnected>(s) && connectedAfterMs < 0) {
        connectedAfterMs = connectTimer.elapsed();
      }
    });
  }

  // Only the token is stored, as a signed-in user's restart finds it.
  void signIn() override {
    auto client = di::ServiceLocator::instance().get<api::ApiClient>();
    const auto answer = testing::runTask(client->getAuthToken(kCode, QStringLiteral("it-device-1"), "Test PC"));
    testing::runTask(secureStore->write(QStringLiteral("access_token"),
                                        QString::fromStdString(answer["data"]["access_token"].get<std::string>())));
  }

  void TearDown() override {
    subscription = {};
    EngineFixture::TearDown();
  }

  // The last kill-switch command the service received: on or off.
  std::optional<bool> serviceKillSwitch() const {
    const auto commands = serviceKillSwitchCommands();
    return commands.empty() ? std::nullopt : std::optional<bool>(commands.back());
  }

  // Counts the backend sessions made from now on: the stand-in backend serves the whole
  // program, so sessions of earlier tests are not counted.
  std::function<int()> sessionCounter() {
    return [this, earlier = backend.vpnSessions()] {
      int count = 0;
      const auto now = backend.vpnSessions();
      for (const auto& entry : now.items()) {
        count += earlier.contains(entry.key()) ? 0 : 1;
      }
      return count;
    };
  }

  async::Subscription subscription;
  std::vector<VpnState> states;
  QElapsedTimer connectTimer;
  qint64 connectedAfterMs = -1;
};

TEST_F(WholeConnectTest, ConnectCarriesTrafficAndDisconnectCleansUp) {
  ASSERT_TRUE(runUntil([this] { return std::holds_alternative<VpnDisconnected>(bloc->state()); }, 5000));
  ASSERT_TRUE(runUntil([this] { return serviceKillSwitch() == true; }, 5000)) << "start-up applies the setting";

  servers::Server server;
  server.id = QStringLiteral("worker-fra-001");
  server.country = QStringLiteral("Germany");
  server.countryCode = QStringLiteral("DE");
  server.city = QStringLiteral("Frankfurt");
  connectTimer.start();
  bloc->add(ConnectVpn{server, kCode, false});
  ASSERT_TRUE(std::holds_alternative<VpnConnecting>(bloc->state()));
  ASSERT_TRUE(runUntil([this] { return std::holds_alternative<VpnConnected>(bloc->state()); }, 40000))
      << stateName(bloc->state()).toStdString();
  const auto connected = std::get<VpnConnected>(bloc->state());
  // Fixed waits on the way: 3 s after xray, 2 s after sing-box, 2 s before the first check.
  const qint64 fixedWaits = 3000 + 2000 + 2000;
  std::printf("ConnectVpn to VpnConnected: %lld ms (fixed waits %lld ms, above them %lld ms)\n",
              static_cast<long long>(connectedAfterMs), static_cast<long long>(fixedWaits),
              static_cast<long long>(connectedAfterMs - fixedWaits));
  // The target is 150 ms; a loaded machine gets some slack, an extra wait on the road does not.
  EXPECT_LE(connectedAfterMs - fixedWaits, 1000);
  EXPECT_EQ(serviceKillSwitch(), false) << "the connect turns the kill switch off";
  const auto registered = preferences->getString(app::SessionRegistryServiceImpl::kKey).value_or("");
  EXPECT_TRUE(registered.contains(connected.sessionId));

  // Traffic through the local SOCKS port reaches a local server.
  testing::FakeHttpServer target;
  target.setReply(QStringLiteral("/hello"), {200, "through the tunnel", "text/plain"});
  QNetworkAccessManager network;
  network.setProxy(QNetworkProxy(QNetworkProxy::Socks5Proxy, QStringLiteral("127.0.0.1"), 10808));
  QNetworkRequest request(QUrl(target.baseUrl().toString() + "/hello"));
  std::unique_ptr<QNetworkReply> reply(network.get(request));
  ASSERT_TRUE(runUntil([&] { return reply->isFinished(); }, 10000));
  EXPECT_EQ(reply->error(), QNetworkReply::NoError) << reply->errorString().toStdString();
  EXPECT_EQ(reply->readAll(), QByteArray("through the tunnel"));
  EXPECT_EQ(target.requests().size(), 1);

  // Statistics readings arrive once a second.
  auto port = std::dynamic_pointer_cast<WindowsVpnService>(di::ServiceLocator::instance().get<VpnServicePort>());
  ASSERT_TRUE(port);
  int readings = 0;
  auto stats = port->statsStream().listen([&](const VpnStats&) { ++readings; });
  EXPECT_TRUE(runUntil([&] { return readings >= 2; }, 5000));
  stats = {};

  const auto before = childPrograms();
  EXPECT_TRUE(before.contains(QStringLiteral("fake_xray")) || before.contains(QStringLiteral("xray")))
      << before.join(",").toStdString();

  bloc->add(DisconnectVpn{});
  ASSERT_TRUE(runUntil([this] { return std::holds_alternative<VpnDisconnected>(bloc->state()); }, 10000));
  EXPECT_TRUE(std::holds_alternative<VpnDisconnecting>(states[states.size() - 2]));

  // The backend session ended and the registry is empty.
  const auto terminations =
      backend.requestsTo(QStringLiteral("/api/v1/sessions/%1/terminate").arg(connected.sessionId));
  EXPECT_EQ(terminations.size(), 1u);
  EXPECT_TRUE(runUntil(
      [this] {
        const auto text = preferences->getString(app::SessionRegistryServiceImpl::kKey).value_or("[]");
        return Json::parse(text.toStdString(), nullptr, false) == Json::array();
      },
      3000));
  EXPECT_FALSE(preferences->contains(VpnConnectionBloc::kRestoreKey));

  // Both programs ended; the kill switch follows the stored setting.
  EXPECT_TRUE(runUntil(
      [] {
        return !childPrograms().contains("fake_xray") && !childPrograms().contains("fake_singbox") &&
               !childPrograms().contains("xray") && !childPrograms().contains("sing-box");
      },
      5000))
      << childPrograms().join(",").toStdString();
  EXPECT_FALSE(portAccepts(10808));
  EXPECT_EQ(serviceKillSwitch(), true);
}

// What goes wrong with the tunnel, and what the engine must have done about it.
struct TunnelFault {
  const char* name;
  // Set before the connect; the programs inherit it.
  std::vector<std::pair<const char*, const char*>> environment;
  // Whether the connect reaches VpnConnected first.
  bool connects;
  // What happens once connected; empty for nothing.
  std::function<void(class TunnelFaultTest&)> whileConnected;
  QStringList states;
  int programs;
  int liveSessions;
  std::vector<bool> killSwitch;
};

class TunnelFaultTest : public WholeConnectTest, public ::testing::WithParamInterface<TunnelFault> {
 protected:
  void SetUp() override {
    schedule = tmpFile.path() + "/statssys-failures.txt";
    writeSchedule("0");
    qputenv("FAKE_XRAY_STATSSYS_FAILURES_FILE", schedule.toUtf8());
    for (const auto& [name, value] : GetParam().environment) {
      qputenv(name, value);
    }
    WholeConnectTest::SetUp();
  }

  // Each case from a fresh backend: the stand-in allows only a few session creates a minute.
  void signIn() override {
    backend.reset();
    WholeConnectTest::signIn();
  }

  void TearDown() override {
    WholeConnectTest::TearDown();
    qunsetenv("FAKE_XRAY_STATSSYS_FAILURES_FILE");
    for (const auto& entry : GetParam().environment) {
      qunsetenv(entry.first);
    }
  }

 public:
  [[nodiscard]] const VpnState& engineState() const { return bloc->state(); }
  void reconnect() { bloc->add(ReconnectVpn{}); }

  void writeSchedule(const QByteArray& text) const {
    QFile file(schedule);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
  }
  // Failed statistics answers still to come.
  [[nodiscard]] int failuresDue() const {
    QFile file(schedule);
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().split(' ').value(0).toInt() : -1;
  }

  [[nodiscard]] QStringList stateKinds() const {
    QStringList kinds;
    for (const auto& s : states) {
      kinds.append(stateName(s));
    }
    return kinds;
  }

  QTemporaryDir tmpFile;
  QString schedule;
};

servers::Server frankfurtServer() {
  servers::Server server;
  server.id = QStringLiteral("worker-fra-001");
  server.country = QStringLiteral("Germany");
  server.countryCode = QStringLiteral("DE");
  server.city = QStringLiteral("Frankfurt");
  return server;
}

TEST_P(TunnelFaultTest, EndsWithTheStatesProgramsSessionsAndKillSwitchItShould) {
  const auto& fault = GetParam();
  ASSERT_TRUE(runUntil([this] { return std::holds_alternative<VpnDisconnected>(bloc->state()); }, 5000));
  ASSERT_TRUE(runUntil([this] { return serviceKillSwitch() == true; }, 5000)) << "start-up applies the setting";
  const auto killSwitchBefore = serviceKillSwitchCommands().size();
  const auto liveSessions = sessionCounter();
  states.clear();

  bloc->add(ConnectVpn{frankfurtServer(), kCode, false});
  const auto settled = [this] {
    return std::holds_alternative<VpnConnected>(bloc->state()) || std::holds_alternative<VpnError>(bloc->state());
  };
  ASSERT_TRUE(runUntil(settled, 40000)) << stateName(bloc->state()).toStdString();
  if (fault.connects) {
    ASSERT_TRUE(std::holds_alternative<VpnConnected>(bloc->state()))
        << (std::holds_alternative<VpnError>(bloc->state()) ? std::get<VpnError>(bloc->state()).message.toStdString()
                                                            : "");
    const auto sessionId = std::get<VpnConnected>(bloc->state()).sessionId;
    ASSERT_EQ(runningTunnels("xray"), 1);
    ASSERT_EQ(runningTunnels("sing-box"), 1);
    if (fault.whileConnected) {
      fault.whileConnected(*this);
    }
    if (HasFatalFailure()) {
      return;
    }
    // A connection that stays keeps its session; a reconnect keeps it too.
    if (std::holds_alternative<VpnConnected>(bloc->state())) {
      EXPECT_EQ(std::get<VpnConnected>(bloc->state()).sessionId, sessionId);
    }
    // A drop leaves the session listed for the next connect's clean-up.
    const auto registered = preferences->getString(app::SessionRegistryServiceImpl::kKey).value_or("");
    EXPECT_TRUE(registered.contains(sessionId)) << registered.toStdString();
  } else {
    ASSERT_TRUE(std::holds_alternative<VpnError>(bloc->state()));
  }

  // Programs and the kill switch settle after the last state.
  const auto programs = [] { return runningTunnels("xray") + runningTunnels("sing-box"); };
  EXPECT_TRUE(runUntil([&] { return programs() == fault.programs; }, 10000)) << childPrograms().join(",").toStdString();
  const auto killSwitchCalls = [&] {
    const auto all = serviceKillSwitchCommands();
    return std::vector<bool>(all.begin() + static_cast<std::ptrdiff_t>(killSwitchBefore), all.end());
  };
  EXPECT_TRUE(runUntil([&] { return killSwitchCalls() == fault.killSwitch; }, 10000));
  EXPECT_TRUE(runUntil([&] { return liveSessions() == fault.liveSessions; }, 10000)) << backend.vpnSessions().dump();
  // Nothing more comes after a while.
  QTest::qWait(2000);
  EXPECT_EQ(stateKinds(), fault.states);
  EXPECT_EQ(runningTunnels("xray") + runningTunnels("sing-box"), fault.programs);
  EXPECT_EQ(liveSessions(), fault.liveSessions);
  EXPECT_EQ(killSwitchCalls(), fault.killSwitch);
  if (fault.programs == 0) {
    EXPECT_FALSE(portAccepts(10808));
  }
  std::printf("[ table    ] %s: states %s; programs %d; live sessions %d; kill switch calls %zu\n", fault.name,
              stateKinds().join(" > ").toStdString().c_str(), programs(), liveSessions(), killSwitchCalls().size());
}

const QStringList kConnecting = {QStringLiteral("VpnConnecting"), QStringLiteral("VpnConnecting")};
const QStringList kDropped =
    kConnecting + QStringList{QStringLiteral("VpnConnected"), QStringLiteral("VpnDisconnected")};

void waitForDrop(TunnelFaultTest& test, int limitMs) {
  ASSERT_TRUE(runUntil([&] { return std::holds_alternative<VpnDisconnected>(test.engineState()); }, limitMs))
      << stateName(test.engineState()).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, TunnelFaultTest,
    ::testing::Values(
        // The adapter cannot come up: the connect fails with the program's last error line.
        TunnelFault{"SingBoxExitsAtOnce",
                    {{"FAKE_SINGBOX_EXIT_AT_ONCE", "1"}},
                    false,
                    {},
                    kConnecting + QStringList{QStringLiteral("VpnError"), QStringLiteral("VpnError")},
                    0,
                    0,
                    {false, true}},
        // sing-box starts about 4 s before the connect completes.
        TunnelFault{"SingBoxExitsFiveSecondsAfterConnected",
                    {{"FAKE_SINGBOX_EXIT_AFTER_MS", "9000"}},
                    true,
                    [](TunnelFaultTest& t) { waitForDrop(t, 20000); },
                    kDropped,
                    0,
                    1,
                    {false, true}},
        TunnelFault{"XrayExitsWhileConnected",
                    {},
                    true,
                    [](TunnelFaultTest& t) {
                      const auto pids = testing::tunnelPids(QStringLiteral("xray"));
                      ASSERT_EQ(pids.size(), 1);
                      ASSERT_EQ(::kill(pid_t(pids[0]), SIGKILL), 0);
                      waitForDrop(t, 10000);
                    },
                    kDropped,
                    0,
                    1,
                    {false, true}},
        TunnelFault{"OneFailedStatisticsReadingKeepsTheConnection",
                    {},
                    true,
                    [](TunnelFaultTest& t) {
                      t.writeSchedule("1");
                      ASSERT_TRUE(runUntil([&] { return t.failuresDue() == 0; }, 10000));
                      // Three more readings after it.
                      QTest::qWait(3500);
                      EXPECT_TRUE(std::holds_alternative<VpnConnected>(t.engineState()));
                    },
                    kConnecting + QStringList{QStringLiteral("VpnConnected")},
                    2,
                    1,
                    {false}},
        TunnelFault{"ThreeFailedReadingsInARowDrop",
                    {},
                    true,
                    [](TunnelFaultTest& t) {
                      t.writeSchedule("3");
                      waitForDrop(t, 20000);
                      EXPECT_EQ(t.failuresDue(), 0);
                    },
                    kDropped,
                    0,
                    1,
                    {false, true}},
        TunnelFault{
            "ReconnectFromConnected",
            {},
            true,
            [](TunnelFaultTest& t) {
              t.reconnect();
              ASSERT_TRUE(std::holds_alternative<VpnReconnecting>(t.engineState()));
              ASSERT_TRUE(runUntil([&] { return std::holds_alternative<VpnConnected>(t.engineState()); }, 40000))
                  << stateName(t.engineState()).toStdString();
            },
            kConnecting + QStringList{QStringLiteral("VpnConnected"), QStringLiteral("VpnReconnecting"),
                                      QStringLiteral("VpnConnected")},
            2,
            1,
            {false}}),
    [](const auto& info) { return std::string(info.param.name); });

// Where the start is when the user disconnects: once this program runs.
struct StartPoint {
  const char* name;
  const char* program;
};

class DisconnectDuringStartTest : public WholeConnectTest, public ::testing::WithParamInterface<StartPoint> {
 protected:
  void signIn() override {
    backend.reset();
    WholeConnectTest::signIn();
  }
};

// The engine cancels the connect's run as the disconnect begins, down to the tunnel client:
// the connect ends without a word, and nothing of its run keeps running or comes up later.
TEST_P(DisconnectDuringStartTest, EndsTheConnectSilentlyAndLeavesNothingRunning) {
  ASSERT_TRUE(runUntil([this] { return std::holds_alternative<VpnDisconnected>(bloc->state()); }, 5000));
  ASSERT_TRUE(runUntil([this] { return serviceKillSwitch() == true; }, 5000));
  const auto killSwitchBefore = serviceKillSwitchCommands().size();
  const auto liveSessions = sessionCounter();
  states.clear();

  bloc->add(ConnectVpn{frankfurtServer(), kCode, false});
  const QString program = QString::fromLatin1(GetParam().program);
  ASSERT_TRUE(runUntil([&] { return runningTunnels(program) == 1; }, 40000));
  ASSERT_TRUE(std::holds_alternative<VpnConnecting>(bloc->state()));
  bloc->add(DisconnectVpn{});
  ASSERT_TRUE(runUntil([this] { return std::holds_alternative<VpnDisconnected>(bloc->state()); }, 10000));
  EXPECT_TRUE(runUntil([] { return runningTunnels("xray") + runningTunnels("sing-box") == 0; }, 10000))
      << childPrograms().join(",").toStdString();
  EXPECT_TRUE(runUntil([&] { return liveSessions() == 0; }, 10000)) << backend.vpnSessions().dump();
  // Past the rest of the start's waits and the connect's first check.
  QTest::qWait(8000);
  QStringList kinds;
  for (const auto& s : states) {
    kinds.append(stateName(s));
  }
  EXPECT_EQ(kinds, (kConnecting + QStringList{QStringLiteral("VpnDisconnecting"), QStringLiteral("VpnDisconnected")}));
  EXPECT_EQ(runningTunnels("xray") + runningTunnels("sing-box"), 0);
  EXPECT_FALSE(portAccepts(10808));
  const auto all = serviceKillSwitchCommands();
  EXPECT_EQ(std::vector<bool>(all.begin() + static_cast<std::ptrdiff_t>(killSwitchBefore), all.end()),
            (std::vector<bool>{false, true}));
}

INSTANTIATE_TEST_SUITE_P(Points, DisconnectDuringStartTest,
                         ::testing::Values(StartPoint{"WhileXrayAloneRuns", "xray"},
                                           StartPoint{"OnceSingBoxRuns", "sing-box"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zelk::vpn
