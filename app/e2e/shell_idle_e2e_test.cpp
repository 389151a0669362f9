// The desktop shell with the screens as they are: a hidden tab neither paints nor ticks, and a
// window hidden to the tray runs no ticker at all.

#include "app/e2e/e2e_app.h"

#include "foundation/animation/ticker.h"
#include "foundation/animation/widget_ticker_mode.h"

#include <QPaintEvent>

#include <map>

namespace zelk::e2e {
namespace {

// Counts the paints of every widget under the tab screens, per screen.
class TabPaintCounter : public QObject {
 public:
  explicit TabPaintCounter(QStringList screens) : _screens(std::move(screens)) {
    QCoreApplication::instance()->installEventFilter(this);
  }
  ~TabPaintCounter() override { QCoreApplication::instance()->removeEventFilter(this); }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && watched->isWidgetType()) {
      for (auto* w = static_cast<QWidget*>(watched); w; w = w->parentWidget()) {
        if (_screens.contains(w->objectName())) {
          ++paints[w->objectName()];
          break;
        }
      }
    }
    return false;
  }

  std::map<QString, int> paints;

 private:
  QStringList _screens;
};

class ShellIdleTest : public E2eTest {
 protected:
  // In the order of the sidebar's items.
  const QStringList kTabs = {QStringLiteral("HomeScreen"), QStringLiteral("ServersScreen"),
                             QStringLiteral("DevicesScreen"), QStringLiteral("ProfileFlowScreen"),
                             QStringLiteral("SettingsScreen")};

  void openShell() {
    preferences().setBool(QStringLiteral("code_entered"), true);
    preferences().setBool(QStringLiteral("onboarding_complete"), true);
    startApp(1440, 900);
    ASSERT_TRUE(waitFor(
        [&] { return find(QStringLiteral("DesktopStartingScreen")) || find(QStringLiteral("desktop_sidebar_nav")); }));
    if (QWidget* starting = find(QStringLiteral("DesktopStartingScreen"))) {
      click(starting);
    }
    ASSERT_TRUE(waitForVisible(QStringLiteral("desktop_sidebar_nav")));
    ASSERT_TRUE(waitForVisible(QStringLiteral("HomeScreen")));
  }

  // Every screen of that name in the window, shown or not.
  [[nodiscard]] QList<QWidget*> screensNamed(const QString& name) const {
    return window()->findChildren<QWidget*>(name);
  }
};

TEST_F(ShellIdleTest, HiddenTabsNeitherPaintNorTickAndAHiddenWindowRunsNoTicker) {
  openShell();
  for (int shown = kTabs.size() - 1; shown >= 0; --shown) {
    SCOPED_TRACE(kTabs[shown].toStdString());
    click(find(QStringLiteral("desktop_sidebar_item_%1").arg(shown)));
    ASSERT_TRUE(waitForVisible(kTabs[shown]));
    // Past the slide, however long a loaded machine takes over it: the tabs it leaves are put
    // offstage at its end. Then a while with whatever loops the shown tab runs.
    ASSERT_TRUE(waitFor(
        [&] {
          for (int hidden = 0; hidden < kTabs.size(); ++hidden) {
            for (QWidget* screen : screensNamed(kTabs[hidden])) {
              if (hidden != shown && screen->isVisible()) {
                return false;
              }
            }
          }
          return true;
        },
        20000))
        << "the slide to " << kTabs[shown].toStdString() << " never ended";
    settle(300);
    TabPaintCounter counter(kTabs);
    window()->update();
    settle(1000);
    EXPECT_GT(counter.paints[kTabs[shown]], 0) << "the shown tab paints";
    for (int hidden = 0; hidden < kTabs.size(); ++hidden) {
      if (hidden == shown) {
        continue;
      }
      EXPECT_EQ(counter.paints[kTabs[hidden]], 0) << kTabs[hidden].toStdString() << " is hidden";
      for (QWidget* screen : screensNamed(kTabs[hidden])) {
        EXPECT_FALSE(anim::tickerModeFor(screen) && anim::tickerModeFor(screen)->isEffectivelyEnabled())
            << kTabs[hidden].toStdString() << " would tick";
      }
    }
  }

  // Hidden to the tray: the application is paused, and no ticker of any screen runs.
  root()->onWindowClose();
  ASSERT_FALSE(window()->isVisible());
  ASSERT_TRUE(waitFor(
      [] { return anim::FrameScheduler::global().activeTickers() == 0 && !anim::FrameScheduler::global().isRunning(); },
      2000))
      << anim::FrameScheduler::global().activeTickers() << " tickers still run";
  TabPaintCounter counter(kTabs);
  settle(1000);
  for (const QString& tab : kTabs) {
    EXPECT_EQ(counter.paints[tab], 0) << tab.toStdString();
  }

  // Shown again, the loops come back.
  window()->show();
  ASSERT_TRUE(waitForVisible(kTabs[0]));
}

}  // namespace
}  // namespace zelk::e2e
