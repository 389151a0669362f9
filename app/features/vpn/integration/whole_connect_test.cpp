// A whole connect on this machine: the real container, the backend client against the
// stand-in backend over HTTPS, the real tunnel client running the stand-in programs beside
// a test executable directory, and the native plugin loaded against the stand-in service.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "app/core/api/api_client.h"
#include "app/core/api/interceptors/connectivity_query.h"
#include "app/core/api/network_transport.h"
#include "app/core/di/di_initializer.h"
#include "app/core/services/session_registry_service.h"
#include "app/features/vpn/bloc/vpn_connection_bloc.h"
#include "app/features/vpn/services/windows_vpn_service.h"
#include "foundation/channels/plugin_host.h"
#include "foundation/di/service_locator.h"
#include "foundation/storage/memory_preferences_store.h"
#include "foundation/storage/memory_secure_store.h"
#include "plugin/app/method_channel_vevidad_plugin.h"
#include "plugin/app/vevidad_plugin.h"
#include "testing/fake_backend/fake_backend_launcher.h"
#include "testing/fake_ip_lookup/fake_http_server.h"
#include "testing/fake_vpn_service/fake_vpn_service_process.h"
#include "testing/support/task_helpers.h"

namespace zelk::vpn {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

const QString kCode = QStringLiteral("ZELK-DEMO-PREMIUM");

QCoro::Task<std::optional<QString>> directoryOf(QString dir) { co_return dir; }

bool runUntil(const std::function<bool()>& done, int limitMs) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < limitMs) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return done();
}

// The names of this process's live child programs.
QStringList childPrograms() {
  QStringList names;
  const auto self = QString::number(::getpid());
  for (const auto& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
    if (!stat.open(QIODevice::ReadOnly)) {
      continue;
    }
    const auto text = QString::fromLatin1(stat.readAll());
    const auto open = text.indexOf('(');
    const auto close = text.lastIndexOf(')');
    const auto rest = text.mid(close + 2).split(' ');
    if (open < 0 || close < 0 || rest.size() < 2 || rest[1] != self || rest[0] == QLatin1String("Z")) {
      continue;
    }
    names.append(text.mid(open + 1, close - open - 1));
  }
  return names;
}

bool portAccepts(quint16 port) {
  QTcpSocket socket;
  socket.connectToHost(QStringLiteral("127.0.0.1"), port);
  return socket.waitForConnected(300);
}

class WholeConnectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp.isValid());
    dir = tmp.path();
    ASSERT_FALSE(portAccepts(10808)) << "the local SOCKS port is taken";
    ASSERT_TRUE(QFile::link(ZELK_FAKE_XRAY, dir + "/xray"));
    ASSERT_TRUE(QFile::link(ZELK_FAKE_SINGBOX, dir + "/sing-box"));
    ASSERT_TRUE(QFile::copy(qEnvironmentVariable("ZELK_SOURCE_DIR") + "/v2ray_desktop_client/assets/tun.json",
                            dir + "/tun.json"));
    QFile::setPermissions(dir + "/tun.json", QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    QString error;
    ASSERT_TRUE(backend.start(false, &error)) << error.toStdString();
    ASSERT_TRUE(service.start());
    ::setenv("ZELK_PIPE_DIR", service.directory().c_str(), 1);
    ::setenv("ZELK_PIPE_TIMEOUT_MS", "2000", 1);
    host.load(QString::fromUtf8(ZELK_VPN_PLUGIN_PATH));
    plugin::MethodChannelVeviDadPlugin::registerWith(host);

    // The stored setting: the kill switch on.
    testing::runTask(secureStore->write(QStringLiteral("kill_switch_enabled"), QStringLiteral("true")));

    app::DependencyOptions options;
    options.core.secureStore = secureStore;
    options.core.preferences = preferences;
    api::ApiClientSettings api;
    api.origin = backend.origin();
    api.extraRoots = api::NetworkTransport::loadRoots(testing::FakeBackend::caFile());
    options.core.apiSettings = api;
    options.core.connectivity = std::make_shared<api::FixedConnectivity>();
    v2ray::V2rayClientSettings tunnel;
    tunnel.executableDirectory = [d = dir] { return directoryOf(d); };
    options.vpn.tunnelClients = V2rayTunnelClient::factory(tunnel);
    options.vpn.service.executableDirectory = [d = dir] { return directoryOf(d); };
    di::ServiceLocator::instance().reset();
    testing::runTask(app::configureDependencies(options));

    auto client = di::ServiceLocator::instance().get<api::ApiClient>();
    const auto answer = testing::runTask(client->getAuthToken(kCode, QStringLiteral("it-device-1"), "Test PC"));
    testing::runTask(secureStore->write(QStringLiteral("access_token"),
                                        QString::fromStdString(answer["data"]["access_token"].get<std::string>())));
    bloc = di::ServiceLocator::instance().get<VpnConnectionBloc>();
    subscription = bloc->listen([this](const VpnState& s) {
      states.push_back(s);
      if (std::holds_alternative<VpnConnected>(s) && connectedAfterMs < 0) {
        connectedAfterMs = connectTimer.elapsed();
      }
    });
  }

  void TearDown() override {
    subscription = {};
    if (bloc) {
      bloc->close();
    }
    runUntil([] { return childPrograms().filter(QStringLiteral("fake_")).isEmpty(); }, 5000);
    bloc.reset();
    di::ServiceLocator::instance().reset();
    plugin::VeviDadPlugin::attach(nullptr);
    QCoreApplication::processEvents();
  }

  // The last kill-switch command the service received: on or off.
  std::optional<bool> serviceKillSwitch() const {
    std::optional<bool> last;
    for (const auto& request : service.requests()) {
      const auto command = Json::parse(request, nullptr, false);
      if (command.is_object() && command.value("cmd", "") == "set_kill_switch") {
        last = command.contains("settings") && command["settings"].value("enabled", false);
      }
    }
    return last;
  }

  QTemporaryDir tmp;
  QString dir;
  testing::FakeBackend backend;
  testing::FakeVpnService service;
  channels::PluginHost host;
  std::shared_ptr<storage::MemorySecureStore> secureStore = std::make_shared<storage::MemorySecureStore>();
  std::shared_ptr<storage::MemoryPreferencesStore> preferences = std::make_shared<storage::MemoryPreferencesStore>();
  std::shared_ptr<VpnConnectionBloc> bloc;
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
