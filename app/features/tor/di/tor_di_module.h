/*
 * Declares the Tor settings interfaces with their empty implementations, and the module that
 * registers them in the container under the interface types.
 */
#pragma once

#include "app/core/di/di_module.h"

namespace zelk::tor {

// Placeholders of the Tor settings: each holds nothing and offers nothing yet.
class TorSettingsLocalDatasource {
 public:
  // Virtual, so that an implementation is destroyed correctly through a pointer to this type; the
  // two interfaces below do the same.
  virtual ~TorSettingsLocalDatasource() = default;
};
class TorSettingsLocalDatasourceImpl final : public TorSettingsLocalDatasource {};

class TorSettingsRepository {
 public:
  virtual ~TorSettingsRepository() = default;
};
class TorSettingsRepositoryImpl final : public TorSettingsRepository {};

class TorStateProvider {
 public:
  virtual ~TorStateProvider() = default;
};
class TorStateProviderImpl final : public TorStateProvider {};

}  // namespace zelk::tor

namespace zelk::app {

class TorDiModule final : public DiModule {
 public:
  [[nodiscard]] int priority() const override { return 6; }
  [[nodiscard]] const char* name() const override { return "TorDiModule"; }
  QCoro::Task<> registerIn(di::ServiceLocator& container) override;
};

}  // namespace zelk::app
