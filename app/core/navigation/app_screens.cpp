/*
 * Gives the navigation its screens, from an installed builder where there is one and otherwise as
 * a named placeholder. The builders form one process-wide set that install replaces whole, so an
 * entry left empty in a new set goes back to the placeholder.
 */
#include "app/core/navigation/app_screens.h"

#include "app/core/navigation/placeholder_page.h"

namespace zelk::app {
namespace {

AppScreens::Builders& builders() {
  // Created at first use, so it does not depend on the order of static initialisation.
  static AppScreens::Builders installed;
  return installed;
}

}  // namespace

void AppScreens::install(Builders builders) { zelk::app::builders() = std::move(builders); }

QWidget* AppScreens::codeEntry() {
  const auto& build = builders().codeEntry;
  return build ? build() : new PlaceholderPage(QStringLiteral("CodeEntryScreen"));
}

QWidget* AppScreens::welcome(std::function<void()> onComplete) {
  const auto& build = builders().welcome;
  return build ? build(std::move(onComplete))
               : new PlaceholderPage(QStringLiteral("WelcomeScreen"), std::move(onComplete));
}

QWidget* AppScreens::desktopStarting(std::function<void()> onComplete) {
  const auto& build = builders().desktopStarting;
  return build ? build(std::move(onComplete))
               : new PlaceholderPage(QStringLiteral("DesktopStartingScreen"), std::move(onComplete));
}

QWidget* AppScreens::tab(int index) {
  // Indexed by tab number, so the order must match the shell's tabs: 2 gives HomeScreen.
  static const char* const kNames[] = {"ServersScreen", "DevicesScreen", "HomeScreen", "ProfileFlowScreen",
                                       "SettingsScreen"};
  const auto& build = builders().tab;
  // A builder receives the index as it is. Only the fallback checks the range and gives a blank
  // widget for, say, 5.
  if (build) {
    return build(index);
  }
  return index >= 0 && index < 5 ? new PlaceholderPage(QString::fromLatin1(kNames[index])) : new QWidget;
}

}  // namespace zelk::app
