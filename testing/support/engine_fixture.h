#pragma once
// The real container and engine against the stand-ins: the backend over HTTPS, the outside
// VPN service over its pipe through the native plugin, and the stand-in tunnel programs run
// from a test folder. The user is signed in with a demo code; a fixture may sign in its own way.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <nlohmann/json.hpp>

#include "app/core/api/api_client.h"
#include "app/core/api/interceptors/connectivity_query.h"
#include "app/core/api/network_transport.h"
#include "app/core/di/di_initializer.h"
#include "app/core/services/app_status_bridge.h"
#include "app/features/auth/auth_bloc.h"
#include "app/features/vpn/bloc/vpn_connection_bloc.h"
#include "app/features/vpn/services/tunnel_client.h"
#include "foundation/channels/plugin_host.h"
#include "foundation/di/service_locator.h"
#include "foundation/storage/memory_preferences_store.h"
#include "foundation/storage/memory_secure_store.h"
#include "plugin/app/method_channel_vevidad_plugin.h"
#include "plugin/app/vevidad_plugin.h"
#include "testing/fake_backend/fake_backend_launcher.h"
#include "testing/fake_vpn_service/fake_vpn_service_process.h"
#include "testing/support/child_programs.h"
#include "testing/support/task_helpers.h"

namespace zelk::testing {

inline const QString kDemoCode = QStringLiteral("ZELK-DEMO-PREM-0001");

inline QCoro::Task<std::optional<QString>> folderOf(QString dir) { co_return dir; }

// The backend, the outside service and the loaded plugin, once per test program: the plugin
// is never unloaded and keeps the service it found first.
class StandIns : public ::testing::Environment {
 public:
  static StandIns& get() {
    static auto* standIns = static_cast<StandIns*>(::testing::AddGlobalTestEnvironment(new StandIns));
    return *standIns;
  }

  // "" once everything runs, else what failed.
  QString ensureStarted() {
    if (started) {
      return {};
    }
    QString error;
    if (!backend.start(false, &error)) {
      return QStringLiteral("the stand-in backend did not start: ") + error;
    }
    if (!service.start()) {
      return QStringLiteral("the stand-in VPN service did not start");
    }
    ::setenv("ZELK_PIPE_DIR", service.directory().c_str(), 1);
    ::setenv("ZELK_PIPE_TIMEOUT_MS", "2000", 1);
    host = std::make_unique<channels::PluginHost>();
    host->load(QString::fromUtf8(ZELK_VPN_PLUGIN_PATH));
    started = true;
    return {};
  }

  void TearDown() override {
    host.reset();
    service.stop();
    backend.stop();
  }

  bool started = false;
  FakeBackend backend;
  FakeVpnService service;
  std::unique_ptr<channels::PluginHost> host;
};

class EngineFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto failure = standIns.ensureStarted();
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    ASSERT_TRUE(tmp.isValid());
    dir = tmp.path();
    ASSERT_TRUE(QFile::link(ZELK_FAKE_XRAY, dir + "/xray"));
    ASSERT_TRUE(QFile::link(ZELK_FAKE_SINGBOX, dir + "/sing-box"));
    ASSERT_TRUE(QFile::copy(qEnvironmentVariable("ZELK_SOURCE_DIR") + "/v2ray_desktop_client/assets/tun.json",
                            dir + "/tun.json"));
    QFile::setPermissions(dir + "/tun.json", QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    plugin::MethodChannelVeviDadPlugin::registerWith(pluginHost());
    runTask(secureStore->write(QStringLiteral("kill_switch_enabled"), QStringLiteral("true")));

    app::DependencyOptions options;
    options.core.secureStore = secureStore;
    options.core.preferences = preferences;
    api::ApiClientSettings api;
    api.origin = backend.origin();
    api.extraRoots = api::NetworkTransport::loadRoots(FakeBackend::caFile());
    options.core.apiSettings = api;
    options.core.connectivity = std::make_shared<api::FixedConnectivity>();
    v2ray::V2rayClientSettings tunnel;
    tunnel.executableDirectory = [d = dir] { return folderOf(d); };
    options.vpn.tunnelClients = vpn::V2rayTunnelClient::factory(tunnel);
    options.vpn.service.executableDirectory = [d = dir] { return folderOf(d); };
    di::ServiceLocator::instance().reset();
    runTask(app::configureDependencies(options));

    auto& container = di::ServiceLocator::instance();
    bloc = container.get<vpn::VpnConnectionBloc>();
    bridge = container.get<app::AppStatusBridge>();
    signIn();
  }

  // Signs in the way the user does: the code through the sign-in state holder.
  virtual void signIn() {
    auto auth = di::ServiceLocator::instance().get<auth::AuthBloc>();
    auth->add(auth::ValidateAccessCode{kDemoCode});
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::holds_alternative<auth::AuthAuthenticated>(auth->state()); }, 20000));
    ASSERT_TRUE(bridge->isSignedIn());
  }

  void TearDown() override {
    if (bloc) {
      bloc->close();
    }
    // Until the loop has reaped every program, statistics readings included, and their waiters
    // have heard of it: a reading still waiting when the test program ends is a leak.
    (void)QTest::qWaitFor([] { return !tunnelProgramsLeft(); }, 10000);
    QTest::qWait(50);
    bloc.reset();
    bridge.reset();
    di::ServiceLocator::instance().reset();
    plugin::VeviDadPlugin::attach(nullptr);
    QCoreApplication::processEvents();
  }

  [[nodiscard]] static servers::ServerInfo frankfurt() {
    return servers::ServerInfo{
        QStringLiteral("worker-fra-001"), QStringLiteral("DE"), QStringLiteral("DE"), QStringLiteral("Frankfurt"), 18,
        QStringLiteral("127.0.0.1")};
  }

  // The kill-switch commands the service received, in order.
  [[nodiscard]] std::vector<bool> serviceKillSwitchCommands() const {
    std::vector<bool> out;
    for (const auto& request : service.requests()) {
      const auto command = nlohmann::json::parse(request, nullptr, false);
      if (command.is_object() && command.value("cmd", "") == "set_kill_switch") {
        out.push_back(command.contains("settings") && command["settings"].value("enabled", false));
      }
    }
    return out;
  }

  [[nodiscard]] channels::PluginHost& pluginHost() const { return *standIns.host; }

  bool waitForState(const std::function<bool(const vpn::VpnState&)>& done, int limitMs) {
    return QTest::qWaitFor([&] { return done(bloc->state()); }, limitMs);
  }

  StandIns& standIns = StandIns::get();
  FakeBackend& backend = standIns.backend;
  FakeVpnService& service = standIns.service;
  QTemporaryDir tmp;
  QString dir;
  std::shared_ptr<storage::MemorySecureStore> secureStore = std::make_shared<storage::MemorySecureStore>();
  std::shared_ptr<storage::MemoryPreferencesStore> preferences = std::make_shared<storage::MemoryPreferencesStore>();
  std::shared_ptr<vpn::VpnConnectionBloc> bloc;
  std::shared_ptr<app::AppStatusBridge> bridge;
};

}  // namespace zelk::testing
