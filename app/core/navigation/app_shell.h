#pragma once

#include <QWidget>

#include <memory>
#include <optional>

namespace zelk::storage {
class PreferencesStore;
}

namespace zelk::view {
class SizeClassSwitch;
}

namespace zelk::app {

class MainShell;

// The application shell (also the route "/home"): the splash while it reads
// "onboarding_complete", the welcome screen until onboarding is complete, on
// windows wider than 1370 the desktop starting screen once per shell, and then the
// main shell. The main shell is kept across resizes, so its tab and desktop pages stay.
class AppShell : public QWidget {
 public:
  enum class Shows { Splash, Welcome, DesktopStarting, MainShell };

  // Without a store given, the container's.
  explicit AppShell(std::shared_ptr<storage::PreferencesStore> preferences = nullptr, QWidget* parent = nullptr);

  [[nodiscard]] Shows shows() const;
  [[nodiscard]] QWidget* content() const;
  // The main shell while it is shown, else null.
  [[nodiscard]] MainShell* mainShell() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  [[nodiscard]] Shows _showsFor(double windowWidth) const;

  std::optional<bool> _onboardingComplete;
  bool _desktopStartDismissed = false;
  view::SizeClassSwitch* _switch;
};

}  // namespace zelk::app
