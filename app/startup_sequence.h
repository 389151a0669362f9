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

  // Before the process ends: the engine stops its tunnel programs and puts the kill switch
  // back to the stored setting, so no child program outlives the application.
  static QCoro::Task<> shutdown();

 private:
  QCoro::Task<> _runSteps();

  std::shared_ptr<storage::PreferencesStore> _preferences;
};

}  // namespace zelk::app
