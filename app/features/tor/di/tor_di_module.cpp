/*
 * Registers the Tor settings objects as lazy singletons, where the repository's factory first
 * obtains the data source and the state provider's first obtains the repository.
 */
#include "app/features/tor/di/tor_di_module.h"

namespace zelk::app {

QCoro::Task<> TorDiModule::registerIn(di::ServiceLocator& container) {
  container.registerLazySingleton<tor::TorSettingsLocalDatasource>(
      [] { return std::make_shared<tor::TorSettingsLocalDatasourceImpl>(); });
  // The factory keeps a reference to the container, which therefore has to outlive it.
  container.registerLazySingleton<tor::TorSettingsRepository>([&container] {
    (void)container.get<tor::TorSettingsLocalDatasource>();
    return std::make_shared<tor::TorSettingsRepositoryImpl>();
  });
  container.registerLazySingleton<tor::TorStateProvider>([&container] {
    (void)container.get<tor::TorSettingsRepository>();
    return std::make_shared<tor::TorStateProviderImpl>();
  });
  co_return;
}

}  // namespace zelk::app
