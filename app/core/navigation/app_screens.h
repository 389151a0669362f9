#pragma once

#include <QWidget>

#include <functional>

namespace zelk::app {

// The screens the code gate and the shell build, one builder per screen. The application's
// root installs the real ones (AppScreenTable); a screen without a builder is a
// PlaceholderPage with its name. Every screen's root widget carries its class name as its
// object name ("CodeEntryScreen", "HomeScreen" ...): the end-to-end tests find the screens
// by it.
class AppScreens {
 public:
  struct Builders {
    std::function<QWidget*()> codeEntry;
    std::function<QWidget*(std::function<void()> onComplete)> welcome;
    std::function<QWidget*(std::function<void()> onComplete)> desktopStarting;
    std::function<QWidget*(int index)> tab;
  };

  // Replaces the builders; the screens built from then on come from these.
  static void install(Builders builders);

  [[nodiscard]] static QWidget* codeEntry();
  // Stores "onboarding_complete" at its completion, then calls `onComplete`; without
  // one it replaces the route stack by "/home".
  [[nodiscard]] static QWidget* welcome(std::function<void()> onComplete = {});
  // Calls `onComplete` when clicked anywhere.
  [[nodiscard]] static QWidget* desktopStarting(std::function<void()> onComplete);
  // The shell's tab `index`: 0 servers, 1 devices, 2 home, 3 profile flow, 4 settings.
  // Tabs are see-through: the shell's background lies behind them.
  [[nodiscard]] static QWidget* tab(int index);

  AppScreens() = delete;
};

}  // namespace zelk::app
