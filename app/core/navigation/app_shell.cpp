/*
 * Shows one of four contents: the splash, the welcome screen, the desktop start or the main shell.
 * _showsFor chooses from the onboarding flag, the window's width and whether the desktop start was
 * dismissed, and the switch builds the content that matches. When the welcome or desktop start
 * screen completes, its callback changes that state and refreshes the switch, which moves the user
 * on.
 */
#include "app/core/navigation/app_shell.h"

#include "app/core/navigation/app_screens.h"
#include "app/core/navigation/main_shell.h"
#include "app/core/navigation/splash_screen.h"
#include "app/core/utils/responsive_scale.h"
#include "foundation/di/service_locator.h"
#include "foundation/storage/lenient_preferences.h"
#include "foundation/storage/preferences_store.h"
#include "foundation/view/size_class_switch.h"

#include <QLoggingCategory>
#include <QPointer>

namespace zelk::app {

Q_LOGGING_CATEGORY(lcAppShell, "zelk.app.app_shell")

AppShell::AppShell(std::shared_ptr<storage::PreferencesStore> preferences, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("AppShell"));
  // A store passed in wins. With none given and none registered, the flag stays unset and the
  // shell remains on the splash.
  if (!preferences && di::ServiceLocator::instance().isRegistered<storage::PreferencesStore>()) {
    preferences = di::ServiceLocator::instance().get<storage::PreferencesStore>();
  }
  if (preferences) {
    try {
      // The flag has three states: a missing entry becomes false and leads to the welcome screen,
      // while an unset flag means that nothing could be read.
      _onboardingComplete =
          storage::LenientPreferences(*preferences).getBool(QStringLiteral("onboarding_complete")).value_or(false);
    } catch (const std::exception& error) {
      // Left on the splash, as a read that never ends would.
      qCWarning(lcAppShell) << "onboarding_complete cannot be read:" << error.what();
    }
  }
  // The switch deals in plain numbers, so the choice is cast to int here and back to Shows in the
  // builder below.
  _switch = new view::SizeClassSwitch([this](QSizeF window) { return static_cast<int>(_showsFor(window.width())); },
                                      [this](int shows) -> QWidget* {
                                        // The screens keep the callbacks made below, which may run
                                        // after the shell is gone; the guarded pointer is then
                                        // null and they do nothing.
                                        QPointer<AppShell> self(this);
                                        switch (static_cast<Shows>(shows)) {
                                          case Shows::Splash:
                                            return new SplashScreen;
                                          case Shows::Welcome:
                                            return AppScreens::welcome([self] {
                                              if (self) {
                                                // Set before the refresh, which evaluates _showsFor
                                                // again. A desktop-wide window then gets the desktop
                                                // start, a narrower one the main shell.
                                                self->_onboardingComplete = true;
                                                self->_switch->refresh();
                                              }
                                            });
                                          case Shows::DesktopStarting:
                                            return AppScreens::desktopStarting([self] {
                                              if (self) {
                                                // Held in this object and not stored. Once set,
                                                // widening the window to desktop size again does not
                                                // bring the start screen back.
                                                self->_desktopStartDismissed = true;
                                                self->_switch->refresh();
                                              }
                                            });
                                          case Shows::MainShell:
                                            return new MainShell;
                                        }
                                        return nullptr;
                                      },
                                      this);
}

AppShell::Shows AppShell::shows() const {
  // A negative size class counts as no choice made yet, so the answer is worked out from the
  // window's present width.
  return _switch->sizeClass() < 0 ? _showsFor(window()->width()) : static_cast<Shows>(_switch->sizeClass());
}

QWidget* AppShell::content() const { return _switch->child(); }

// Null while another content is on show, so callers have to check it.
MainShell* AppShell::mainShell() const { return dynamic_cast<MainShell*>(_switch->child()); }

// No layout manages the switch, so it is fitted to the shell at each resize.
void AppShell::resizeEvent(QResizeEvent*) { _switch->setGeometry(rect()); }

// The order of the tests is the order of precedence: an unread flag beats everything, unfinished
// onboarding beats the window's width, and the desktop start comes only after onboarding.
AppShell::Shows AppShell::_showsFor(double windowWidth) const {
  if (!_onboardingComplete) {
    return Shows::Splash;
  }
  if (!*_onboardingComplete) {
    return Shows::Welcome;
  }
  if (ui::ResponsiveScale(windowWidth, 0).isDesktop() && !_desktopStartDismissed) {
    return Shows::DesktopStarting;
  }
  return Shows::MainShell;
}

}  // namespace zelk::app
