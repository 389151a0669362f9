/*
 * Registers how a SettingsBloc is built from services in the container; the factory refers to that
 * container, which must outlive it.
 */
#include "app/features/settings/di/settings_di_module.h"

#include "app/features/settings/settings_bloc.h"

namespace zelk::app {

QCoro::Task<> SettingsDiModule::registerIn(di::ServiceLocator& container) {
  container.registerFactory<settings::SettingsBloc>([&container] {
    return std::make_shared<settings::SettingsBloc>(container.get<vpn::KillSwitchSettingsService>(),
                                                    container.get<vpn::VpnConnectionBloc>());
  });
  co_return;
}

}  // namespace zelk::app
