/*
 * Hands AppScreens the functions that create the entry screens and the shell's tabs. The set is
 * filled first and installed in one call; a screen is constructed when its builder is called, not
 * here.
 */
#include "app/app_screen_table.h"

#include "app/core/navigation/app_screens.h"
#include "app/screens/entry/code_entry_screen.h"
#include "app/screens/entry/desktop_starting_screen.h"
#include "app/screens/devices/devices_screen.h"
#include "app/screens/home/home_screen.h"
#include "app/screens/account/profile_flow_screen.h"
#include "app/screens/servers/servers_screen.h"
#include "app/screens/settings/settings_screen.h"
#include "app/screens/entry/welcome_screen.h"

namespace zelk::app {

void AppScreenTable::install() {
  AppScreens::Builders builders;
  builders.codeEntry = [] { return new screens::CodeEntryScreen; };
  builders.welcome = [](std::function<void()> onComplete) { return new screens::WelcomeScreen(std::move(onComplete)); };
  builders.desktopStarting = [](std::function<void()> onComplete) {
    return new screens::DesktopStartingScreen(std::move(onComplete));
  };
  // The return type is spelled out because the cases return pointers to different classes, from
  // which a lambda cannot deduce one type.
  builders.tab = [](int index) -> QWidget* {
    switch (index) {
      case 0:
        return new screens::ServersScreen;
      case 1:
        return new screens::DevicesScreen();
      case 2:
        return new screens::HomeScreen;
      case 3:
        return new screens::ProfileFlowScreen();
      case 4:
        return new screens::SettingsScreen;
      default:
        // An index outside 0 to 4, such as -1 or 5, gives a blank widget instead of null.
        return new QWidget;
    }
  };
  AppScreens::install(std::move(builders));
}

}  // namespace zelk::app
