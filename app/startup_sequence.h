#pragma once

#include <QCoroTask>

#include <memory>

namespace zelk::storage {
class PreferencesStore;
}

namespace zelk::app {

// The awaited start-up steps after the window is prepared: the cached country-name
// language, the container, the orphaned-session clean-up (not awaited), the settings
// clean-up, TV detection, the first sign-in check (not awaited) and the logged initial
// route. A failing step stops the ones after it; the failure is logged.
class StartupSequence {
 public:
  explicit StartupSequence(std::shared_ptr<storage::PreferencesStore> preferences);

  QCoro::Task<> run();

 private:
  QCoro::Task<> _runSteps();

  std::shared_ptr<storage::PreferencesStore> _preferences;
};

}  // namespace zelk::app
