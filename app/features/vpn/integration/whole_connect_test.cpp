// A whole connect on this machine: the real container, the backend client against the
// stand-in backend over HTTPS, the real tunnel client running the stand-in programs beside
// a test executable directory, and the native plugin loaded against the stand-in service.

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTcpSocket>
#include <nlohmann/json.hpp>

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

}  // namespace
}  // namespace zelk::vpn
