/*
 * Builds an AuthBloc from services the container already holds and registers it there as a
 * singleton. The object is made at once, not on first use, so the modules that provide these
 * services have to run earlier. Nothing here waits; co_return just makes the body a coroutine.
 */
#include "app/features/auth/di/auth_di_module.h"

#include "app/core/api/api_client.h"
#include "app/core/security/device_id_service.h"
#include "app/core/services/app_status_bridge.h"
#include "app/features/auth/auth_bloc.h"
#include "app/features/vpn/settings/kill_switch_port.h"
#include "app/features/vpn/settings/kill_switch_settings_service.h"
#include "foundation/storage/secure_store.h"

namespace zelk::app {

QCoro::Task<> AuthDiModule::registerIn(di::ServiceLocator& container) {
  auth::AuthBlocDependencies dependencies;
  dependencies.api = container.get<api::ApiClient>();
  dependencies.deviceId = container.get<security::DeviceIdService>();
  dependencies.killSwitchSettings = container.get<vpn::KillSwitchSettingsService>();
  dependencies.secureStore = container.get<storage::SecureStore>();
  dependencies.statusBridge = container.get<AppStatusBridge>();
  // This port is optional: without a registration `killSwitch` keeps its default and the bloc is
  // built all the same.
  if (container.isRegistered<vpn::KillSwitchPort>()) {
    dependencies.killSwitch = container.get<vpn::KillSwitchPort>();
  }
  container.registerSingleton(std::make_shared<auth::AuthBloc>(dependencies));
  co_return;
}

}  // namespace zelk::app
