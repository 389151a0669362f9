#include "app/core/navigation/app_screens.h"

#include "app/core/navigation/placeholder_page.h"
#include "app/core/theme/zelk_gradients.h"
#include "app/screens/home_screen.h"
#include "app/screens/servers_screen.h"
#include "foundation/di/service_locator.h"
#include "foundation/storage/preferences_store.h"
#include "foundation/view/navigator.h"

#include <QPointer>

namespace zelk::app {
namespace {

// A stand-alone page: the screen's name on the application background.
QWidget* standalonePlaceholder(const QString& name, std::function<void()> onTap = {}) {
  return ui::ZelkGradients::backgroundContainer(new PlaceholderPage(name, std::move(onTap)));
}

QWidget* welcomePlaceholder(std::function<void()> onComplete) {
  auto* page = standalonePlaceholder(QStringLiteral("WelcomeScreen"));
  QPointer<QWidget> guard(page);
  auto* inner = page->findChild<PlaceholderPage*>();
  inner->setOnTap([guard, onComplete = std::move(onComplete)] {
    auto& container = di::ServiceLocator::instance();
    if (container.isRegistered<storage::PreferencesStore>()) {
      container.get<storage::PreferencesStore>()->setBool(QStringLiteral("onboarding_complete"), true);
    }
    if (onComplete) {
      onComplete();
    } else if (auto* navigator = guard ? view::Navigator::of(guard) : nullptr) {
      auto ignored = navigator->pushNamedAndRemoveAll(QStringLiteral("/home"));
    }
  });
  return page;
}

}  // namespace

// One line per screen: a screen that lands replaces its placeholder here.
QWidget* AppScreens::codeEntry() { return standalonePlaceholder(QStringLiteral("CodeEntryScreen")); }
QWidget* AppScreens::welcome(std::function<void()> onComplete) { return welcomePlaceholder(std::move(onComplete)); }
QWidget* AppScreens::desktopStarting(std::function<void()> onComplete) {
  return standalonePlaceholder(QStringLiteral("DesktopStartingScreen"), std::move(onComplete));
}

QWidget* AppScreens::tab(int index) {
  switch (index) {
    case 0:
      return new screens::ServersScreen;
    case 1:
      return new PlaceholderPage(QStringLiteral("DevicesScreen"));
    case 2:
      return new screens::HomeScreen;
    case 3:
      return new PlaceholderPage(QStringLiteral("ProfileFlowScreen"));
    case 4:
      return new PlaceholderPage(QStringLiteral("SettingsScreen"));
    default:
      return new QWidget;
  }
}

}  // namespace zelk::app
