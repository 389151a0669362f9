/*
 * Wires the VPN feature into the service locator: settings services and ports go in first, then
 * the connection bloc is built from them. The container must already hold the secure store,
 * configuration, API client, preferences and session registry, since they are fetched here but not
 * registered. One clock, from the options or the global one, is shared by the Tor service, the VPN
 * service and the bloc.
 */
#include "app/features/vpn/di/vpn_di_module.h"

#include "app/core/api/api_client.h"
#include "app/core/config/app_config.h"
#include "app/core/services/app_status_bridge.h"
#include "app/core/services/session_registry_service.h"
#include "app/features/vpn/bloc/vpn_connection_bloc.h"
#include "app/features/vpn/settings/anti_blocking_settings_service.h"
#include "app/features/vpn/settings/auto_connect_settings_service.h"
#include "app/features/vpn/settings/kill_switch_settings_service.h"
#include "app/features/vpn/settings/plugin_kill_switch.h"
#include "foundation/storage/preferences_store.h"
#include "foundation/storage/secure_store.h"

namespace zelk::app {

QCoro::Task<> VpnDiModule::registerIn(di::ServiceLocator& container) {
  // Passed on by reference and by pointer, so a clock given in the options must outlive the
  // services that keep it.
  auto& clock = _options.clock ? *_options.clock : time::Clock::global();
  auto secureStore = container.get<storage::SecureStore>();
  auto config = container.get<AppConfig>();
  auto apiClient = container.get<api::ApiClient>();
  auto preferences = container.get<storage::PreferencesStore>();

  container.registerSingleton(std::make_shared<vpn::KillSwitchSettingsService>(secureStore));
  // The explicit template argument files the object under its port type, the key used to fetch it
  // for the bloc below.
  container.registerSingleton<vpn::KillSwitchPort>(vpn::PluginKillSwitch::shared());
  container.registerSingleton(std::make_shared<vpn::AntiBlockingSettingsService>(secureStore));
  container.registerSingleton(std::make_shared<vpn::AutoConnectSettingsService>(preferences));
  container.registerSingleton(std::make_shared<AppStatusBridge>());
  container.registerSingleton(std::make_shared<tor::TorExitIpService>(_options.tor, clock));
  auto clients = _options.tunnelClients ? _options.tunnelClients : vpn::V2rayTunnelClient::factory();
  container.registerSingleton<vpn::VpnServicePort>(
      std::make_shared<vpn::WindowsVpnService>(clients, _options.service, clock));

  // These lookups depend on the registrations above, so they can't move ahead of them.
  auto port = container.get<vpn::VpnServicePort>();
  auto killSwitch = container.get<vpn::KillSwitchSettingsService>();
  auto torService = container.get<tor::TorExitIpService>();
  auto registry = container.get<SessionRegistryService>();
  vpn::VpnConnectionBlocOptions options;
  options.preferences = preferences;
  options.clock = &clock;
  options.killSwitch = container.get<vpn::KillSwitchPort>();
  container.registerSingleton(
      std::make_shared<vpn::VpnConnectionBloc>(apiClient, *config, killSwitch, registry, torService, port, options));
  // Nothing is awaited, so this co_return is what makes the function a coroutine.
  co_return;
}

}  // namespace zelk::app
