#pragma once

#include <memory>
#include <optional>

#include "app/core/api/api_client.h"
#include "app/core/di/di_module.h"
#include "foundation/storage/preferences_store.h"
#include "foundation/storage/secure_store.h"
#include "foundation/time/clock.h"

namespace zelk::app {

// What the core module builds on; empty members get the system's (the OS keychain, the
// preferences file, the backend client's settings from the environment).
struct CoreDiOptions {
  std::shared_ptr<storage::SecureStore> secureStore;
  std::shared_ptr<storage::PreferencesStore> preferences;
  std::optional<api::ApiClientSettings> apiSettings;
  std::shared_ptr<api::ConnectivityQuery> connectivity;
  time::Clock* clock = nullptr;
};

// Configuration, secure store, preferences, device identity, backend client, session registry
// and the notification service.
class CoreDiModule final : public DiModule {
 public:
  explicit CoreDiModule(CoreDiOptions options = {}) : _options(std::move(options)) {}
  [[nodiscard]] int priority() const override { return 0; }
  [[nodiscard]] const char* name() const override { return "CoreDiModule"; }
  QCoro::Task<> registerIn(di::ServiceLocator& container) override;

 private:
  CoreDiOptions _options;
};

}  // namespace zelk::app
