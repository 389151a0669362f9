/*
 * Registers the application's core services in the container in dependency order: configuration
 * and stores first, then the device services, then the API client built from them, and last the
 * services above it. Stores, connectivity, clock and client settings come from the module's
 * options, with defaults here for the stores and the settings.
 */
#include "app/core/di/core_di_module.h"

#include "app/core/config/app_config.h"
#include "app/core/di/notification_service.h"
#include "app/core/security/device_fingerprint_service.h"
#include "app/core/security/device_id_service.h"
#include "app/core/services/session_registry_service.h"
#include "foundation/storage/keychain_secure_store.h"
#include "foundation/storage/settings_preferences_store.h"

namespace zelk::app {

QCoro::Task<> CoreDiModule::registerIn(di::ServiceLocator& container) {
  container.registerSingleton(std::make_shared<AppConfig>(AppConfig::getConfig()));
  // A store given in the options replaces the system keychain, which is then not even constructed.
  auto secureStore = _options.secureStore
                         ? _options.secureStore
                         : std::shared_ptr<storage::SecureStore>(std::make_shared<storage::KeychainSecureStore>());
  container.registerSingleton<storage::SecureStore>(secureStore);
  auto preferences =
      _options.preferences
          ? _options.preferences
          : std::shared_ptr<storage::PreferencesStore>(std::make_shared<storage::SettingsPreferencesStore>());
  container.registerSingleton<storage::PreferencesStore>(preferences);
  // Shares the store instance with the container and the API client, so all of them work on the
  // same one.
  container.registerSingleton(std::make_shared<security::DeviceIdService>(secureStore));
  container.registerLazySingleton<security::DeviceFingerprintService>(
      [] { return std::make_shared<security::DeviceFingerprintService>(); });

  api::ApiClientDependencies dependencies;
  dependencies.secureStore = secureStore;
  // Needs the registration above to have run; asking for the service here means it is created now
  // despite being registered as lazy.
  dependencies.fingerprint = container.get<security::DeviceFingerprintService>();
  dependencies.connectivity = _options.connectivity;
  dependencies.clock = _options.clock;
  auto client = std::make_shared<api::ApiClient>(
      *container.get<AppConfig>(), dependencies,
      _options.apiSettings ? *_options.apiSettings : api::ApiClientSettings::fromEnvironment());
  container.registerSingleton(client);
  container.registerSingleton<SessionRegistryService>(
      std::make_shared<SessionRegistryServiceImpl>(client, preferences));
  container.registerSingleton(std::make_shared<NotificationService>());
  // Nothing is awaited; this line is what makes the function a coroutine.
  co_return;
}

}  // namespace zelk::app
