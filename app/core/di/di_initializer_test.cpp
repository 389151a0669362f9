/*
 * Runs the real modules and checks what they leave in the process's one container: the order they
 * run in, which services are shared, which are made anew at each lookup, and how far a run gets
 * when a prerequisite is missing. The fixture empties the container around each test and supplies
 * in-memory stores, backend settings and a connectivity answer, so the core module need not turn
 * to the system for them. Asynchronous registration is driven to its end by runTask before the
 * container is examined.
 */
#include "app/core/di/di_initializer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <string>
#include <vector>

#include "app/core/api/api_client.h"
#include "app/core/api/interceptors/connectivity_query.h"
#include "app/core/config/app_config.h"
#include "app/core/di/di_aggregator.h"
#include "app/core/di/notification_service.h"
#include "app/core/security/device_fingerprint_service.h"
#include "app/core/security/device_id_service.h"
#include "app/core/services/app_status_bridge.h"
#include "app/core/services/session_registry_service.h"
#include "app/features/auth/auth_bloc.h"
#include "app/features/multihop/multihop_bloc.h"
#include "app/features/multihop/multihop_local_datasource.h"
#include "app/features/multihop/multihop_repository.h"
#include "app/features/payment/mobile_wallet_service.h"
#include "app/features/payment/payment_bloc.h"
#include "app/features/payment/payment_service.h"
#include "app/features/referral/referral_bloc.h"
#include "app/features/referral/referral_service.h"
#include "app/features/servers/di/servers_di_module.h"
#include "app/features/servers/server_selection_bloc.h"
#include "app/features/servers/server_service.h"
#include "app/features/settings/settings_bloc.h"
#include "app/features/tor/di/tor_di_module.h"
#include "app/features/tor/tor_exit_ip_service.h"
#include "app/features/vpn/bloc/vpn_connection_bloc.h"
#include "app/features/vpn/settings/anti_blocking_settings_service.h"
#include "app/features/vpn/settings/auto_connect_settings_service.h"
#include "app/features/vpn/settings/kill_switch_settings_service.h"
#include "foundation/di/service_locator.h"
#include "foundation/storage/memory_preferences_store.h"
#include "foundation/storage/memory_secure_store.h"
#include "testing/support/task_helpers.h"

namespace zelk::app {
namespace {

// The container outlives a single test, so it is reset at both ends; otherwise one test's
// registrations would be visible to the next.
class ContainerTest : public ::testing::Test {
 protected:
  void SetUp() override { di::ServiceLocator::instance().reset(); }
  void TearDown() override {
    // Events already queued are delivered while the services still exist. The second pass delivers
    // those posted during their destruction, before another test begins.
    QCoreApplication::processEvents();
    di::ServiceLocator::instance().reset();
    QCoreApplication::processEvents();
  }

  DependencyOptions options() const {
    DependencyOptions o;
    // New stores at each call, so tests share no saved values. A test that compares identities has
    // to keep the options object it passed on.
    o.core.secureStore = std::make_shared<storage::MemorySecureStore>();
    o.core.preferences = std::make_shared<storage::MemoryPreferencesStore>();
    api::ApiClientSettings api;
    // A loopback origin keeps requests made to it on this machine.
    api.origin = QUrl(QStringLiteral("https://127.0.0.1:9"));
    o.core.apiSettings = api;
    o.core.connectivity = std::make_shared<api::FixedConnectivity>();
    return o;
  }

  template <class T>
  bool singleton() {
    auto& c = di::ServiceLocator::instance();
    // Two lookups of a shared registration give the same pointer. A null result counts as a
    // failure, not as a match.
    auto a = c.get<T>();
    return a && a == c.get<T>();
  }
  template <class T>
  bool factory() {
    auto& c = di::ServiceLocator::instance();
    auto a = c.get<T>();
    // Both objects are held at once, so the second cannot reuse the address of a freed first one
    // and look identical to it.
    auto b = c.get<T>();
    return a && b && a != b;
  }
};

TEST_F(ContainerTest, ModulesRegisterInPriorityOrder) {
  DiInitializer initializer(options());
  auto modules = initializer.modules();
  // modules() returns the list in construction order, so the test repeats the aggregator's stable
  // sort to see the order of a run.
  std::stable_sort(modules.begin(), modules.end(),
                   [](const auto& a, const auto& b) { return a->priority() < b->priority(); });
  std::vector<std::string> order;
  for (const auto& m : modules) {
    order.push_back(std::string(m->name()) + ":" + std::to_string(m->priority()));
  }
  // Multihop (5) and Tor (6) stand last in the list but register before VPN (10), so they cannot
  // count on VPN's services while registering.
  EXPECT_EQ(order, (std::vector<std::string>{"CoreDiModule:0", "MultihopDiModule:5", "TorDiModule:6", "VpnDiModule:10",
                                             "ServersDiModule:15", "AuthDiModule:20", "SettingsDiModule:30",
                                             "PaymentDiModule:100", "ReferralDiModule:100"}));
}

TEST_F(ContainerTest, ConfigureDependenciesFillsTheContainerWithTheRightKinds) {
  // Copies of these options share the same stores, which is what allows the secure store to be
  // compared by pointer below.
  const auto given = options();
  testing::runTask(configureDependencies(given));
  auto& c = di::ServiceLocator::instance();

  EXPECT_TRUE(singleton<AppConfig>());
  // The store that was passed in must be the one registered, not a replacement for it.
  EXPECT_EQ(c.get<storage::SecureStore>(), given.core.secureStore);
  EXPECT_TRUE(singleton<security::DeviceIdService>());
  EXPECT_TRUE(singleton<security::DeviceFingerprintService>());
  EXPECT_TRUE(singleton<api::ApiClient>());
  EXPECT_TRUE(singleton<SessionRegistryService>());
  EXPECT_TRUE(singleton<NotificationService>());
  EXPECT_TRUE(singleton<vpn::KillSwitchSettingsService>());
  EXPECT_TRUE(singleton<vpn::AntiBlockingSettingsService>());
  EXPECT_TRUE(singleton<vpn::AutoConnectSettingsService>());
  EXPECT_TRUE(singleton<AppStatusBridge>());
  EXPECT_TRUE(singleton<tor::TorExitIpService>());
  EXPECT_TRUE(singleton<vpn::VpnServicePort>());
  EXPECT_TRUE(singleton<vpn::VpnConnectionBloc>());
  EXPECT_TRUE(singleton<servers::ServerService>());
  EXPECT_TRUE(singleton<servers::ServerSelectionBloc>());
  EXPECT_TRUE(singleton<servers::IServerPreloader>());
  EXPECT_TRUE(singleton<auth::AuthBloc>());
  EXPECT_TRUE(singleton<payment::PaymentService>());
  EXPECT_TRUE(singleton<payment::MobileWalletService>());
  EXPECT_TRUE(singleton<referral::ReferralService>());
  EXPECT_TRUE(singleton<multihop::MultihopLocalDatasource>());
  EXPECT_TRUE(singleton<multihop::MultihopRepository>());
  EXPECT_TRUE(singleton<tor::TorStateProvider>());

  // These four blocs are made anew at each lookup, so two callers do not share state, unlike the
  // connection, server selection and authentication blocs above.
  EXPECT_TRUE(factory<settings::SettingsBloc>());
  EXPECT_TRUE(factory<payment::PaymentBloc>());
  EXPECT_TRUE(factory<referral::ReferralBloc>());
  EXPECT_TRUE(factory<multihop::MultihopBloc>());

  // The engine's holder asked the service at once and is disconnected after start-up.
  QCoreApplication::processEvents();
  // The connection bloc is shared, so this reads the state of the instance created earlier, after
  // its queued events have run.
  EXPECT_TRUE(std::holds_alternative<vpn::VpnDisconnected>(c.get<vpn::VpnConnectionBloc>()->state()));
}

TEST_F(ContainerTest, AFailingModuleStopsTheRegistration) {
  // Without the core module the engine's module finds nothing to build on.
  DiAggregator aggregator(
      {std::make_shared<ServersDiModule>(), std::make_shared<VpnDiModule>(), std::make_shared<TorDiModule>()});
  // Sorting turns the list into Tor (6), VPN (10), servers (15). The lookup error from the VPN
  // module passes through registerAll and runTask to the caller.
  EXPECT_THROW(testing::runTask(aggregator.registerAll(di::ServiceLocator::instance())), di::LocatorError);
  // Nothing is rolled back after a failure: what earlier modules registered stays, and the
  // container is left partly filled.
  auto& c = di::ServiceLocator::instance();
  EXPECT_TRUE(c.isRegistered<tor::TorStateProvider>());  // priority 6 ran first
  // Belongs to the failing module, whose lookup error came before this registration.
  EXPECT_FALSE(c.isRegistered<vpn::KillSwitchSettingsService>());
  EXPECT_FALSE(c.isRegistered<servers::ServerService>());  // priority 15 never ran
}

}  // namespace
}  // namespace zelk::app
