// The code gate, the app shell and the main shell on every form factor, driven
// through their widgets on the offscreen platform with a stepped clock.

#include "app/app_screen_table.h"
#include "app/core/navigation/app_router.h"
#include "app/core/navigation/app_shell.h"
#include "app/core/navigation/code_gate.h"
#include "app/core/navigation/desktop_page_transition.h"
#include "app/core/navigation/desktop_shell_layout.h"
#include "app/core/navigation/keep_alive_page.h"
#include "app/core/navigation/main_shell.h"
#include "app/core/navigation/main_shell_navigator.h"
#include "app/core/navigation/mobile_shell_layout.h"
#include "app/core/navigation/placeholder_page.h"
#include "app/core/navigation/splash_screen.h"
#include "app/core/theme/zelk_fonts.h"
#include "app/core/widgets/navigation/desktop_sidebar_nav.h"
#include "app/core/widgets/navigation/glass_bottom_nav.h"
#include "app/core/widgets/reference_images.h"
#include "app/core/widgets/text/app_header.h"
#include "app/screens/entry/welcome_screen.h"
#include "app/screens/entry/welcome_slider.h"
#include "foundation/animation/widget_ticker_mode.h"
#include "foundation/di/service_locator.h"
#include "foundation/storage/memory_preferences_store.h"
#include "foundation/time/virtual_clock.h"
#include "foundation/view/cross_fade_switcher.h"
#include "foundation/view/offstage_stack.h"
#include "foundation/view/page_view.h"
#include "foundation/view/snapshot.h"
#include "foundation/view/view_test_support.h"

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>

namespace zelk::app {
namespace {

using namespace std::chrono_literals;
using view::testing::flush;

// Counts paints of one widget.
class PaintCounter : public QObject {
 public:
  // The counter is a child of its target, so it dies with that widget and a test can create it
  // without keeping an owner.
  explicit PaintCounter(QWidget* target) : QObject(target) { target->installEventFilter(this); }
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      ++paints;
    }
    // False passes the event on, so the widget still paints as it would without the counter.
    return false;
  }
};

// Gives each test its own clock, preferences and window. A test writes preferences first, then
// builds a widget through show() or showShell(), drives it with click(), resize() and step(), and
// reads the result straight from the shell's accessors. The preferences must come first because
// the gate and the shell choose their screen from them when they are built.
class ShellTest : public ::testing::Test {
 protected:
  // The program's texts and faces, as after its start.
  static void SetUpTestSuite() {
    // The folder is found through ZELK_SOURCE_DIR, so that variable has to name the source tree in
    // the environment that runs the tests.
    i18n::Translator::instance().load(qEnvironmentVariable("ZELK_SOURCE_DIR") + QStringLiteral("/assets/translations"));
    ui::ZelkFonts::registerFonts();
    ui::ZelkFonts::applyThemeFamily();
  }

  void SetUp() override {
    // Services left by an earlier test go first. AppShell and MainShell are constructed without a
    // store argument, so the store that the tests write to is registered before any of them
    // exists.
    di::ServiceLocator::instance().reset();
    di::ServiceLocator::instance().registerSingleton<storage::PreferencesStore>(preferences);
    AppScreenTable::install();
  }

  void TearDown() override {
    // The order matters: the widgets go while the locator is still filled, flush() then gives the
    // work they left queued its turn, and only after that are the services dropped.
    window.reset();
    flush();
    di::ServiceLocator::instance().reset();
  }

  // A window of the given logical size holding `content` over its whole area.
  template <class W>
  W* show(W* content, int width, int height = 900) {
    // Replacing the window destroys the previous one together with its content, so a pointer
    // returned by an earlier show() is dead after the next call. Tests that loop over cases rely
    // on this to start each case with a new tree.
    window = std::make_unique<QWidget>();
    window->resize(width, height);
    content->setParent(window.get());
    content->setGeometry(window->rect());
    window->show();
    // Remembered for resize(), which has to move the content along with the window.
    contentWidget = content;
    flush();
    return content;
  }

  void resize(int width, int height = 900) {
    window->resize(width, height);
    // The window has no layout, so its content would keep the old size, and with it the old form
    // factor, unless its geometry is set by hand.
    contentWidget->setGeometry(window->rect());
    flush();
  }

  // Animations move only as far as the stepped clock is advanced, so a test can stop at an exact
  // moment of a transition without waiting in real time. The flush lets the effects reach the
  // widgets before the next expectation.
  void step(std::chrono::milliseconds by) {
    clock.advance(by);
    flush();
  }

  // The click goes to the top-level window at the mapped centre of the target, not to the target
  // itself. Qt then finds the receiver by position, so a widget lying over the target would take
  // the click and the test would notice.
  void click(QWidget* target) {
    const QPoint at = target->mapTo(target->window(), target->rect().center());
    QTest::mouseClick(target->window()->windowHandle(), Qt::LeftButton, {}, at);
    flush();
  }

  // Builds the main shell directly, without the gate or the app shell around it, so no welcome or
  // starting screen has to be passed first.
  MainShell* showShell(int width, int height = 900) {
    preferences->setBool(QStringLiteral("onboarding_complete"), true);
    auto* shell = show(new MainShell, width, height);
    return shell;
  }

  // Declared before the guard that refers to it: members are destroyed in reverse order, so the
  // guard is gone before the clock it was made from.
  time::VirtualClock clock;
  time::ScopedGlobalClock globalClock{clock};
  std::shared_ptr<storage::MemoryPreferencesStore> preferences = std::make_shared<storage::MemoryPreferencesStore>();
  std::unique_ptr<QWidget> window;
  QPointer<QWidget> contentWidget;
};

// --- The gate and the app shell --------------------------------------------------------

struct GateCase {
  // An empty optional means the key is never written, which is a different case from a stored
  // false.
  std::optional<bool> codeEntered;
  std::optional<bool> onboardingComplete;
  int width;
  CodeGate::Shows gate;
  std::optional<AppShell::Shows> shell;         // when the gate shows the app shell
  std::optional<ui::FormFactor> mainShellForm;  // when the app shell shows the main shell
};

TEST_F(ShellTest, GateAndShellFollowThePreferencesAndTheWidth) {
  using G = CodeGate::Shows;
  using S = AppShell::Shows;
  // The rows sit on both sides of each width limit. Without an entered code the gate asks for it
  // at 599 as at 1440. With the code, widths up to and including 1370 give the welcome screen even
  // though onboarding is complete, and from 1371 the app shell takes over and decides by the
  // onboarding flag.
  const GateCase cases[] = {
      {std::nullopt, std::nullopt, 1440, G::CodeEntry, {}, {}},
      {false, true, 1440, G::CodeEntry, {}, {}},
      {false, true, 599, G::CodeEntry, {}, {}},
      {true, true, 599, G::Welcome, {}, {}},
      {true, true, 600, G::Welcome, {}, {}},
      {true, true, 601, G::Welcome, {}, {}},
      {true, true, 1370, G::Welcome, {}, {}},
      {true, true, 1371, G::AppShell, S::DesktopStarting, {}},
      {true, false, 1371, G::AppShell, S::Welcome, {}},
      {true, std::nullopt, 1440, G::AppShell, S::Welcome, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "code " << (c.codeEntered ? int(*c.codeEntered) : -1) << " onboarding "
                                      << (c.onboardingComplete ? int(*c.onboardingComplete) : -1) << " width "
                                      << c.width);
    // All rows share one store. Without clearing it, a row with an empty optional would read the
    // value written by the row before it.
    preferences->clear();
    if (c.codeEntered) {
      preferences->setBool(QStringLiteral("code_entered"), *c.codeEntered);
    }
    if (c.onboardingComplete) {
      preferences->setBool(QStringLiteral("onboarding_complete"), *c.onboardingComplete);
    }
    auto* gate = show(new CodeGate(preferences), c.width);
    EXPECT_EQ(gate->shows(), c.gate);
    // The app shell has no name to look up here, so its rows carry an empty string and are checked
    // through the gate's content below instead.
    const char* expectedName = c.gate == G::CodeEntry ? "CodeEntryScreen" : c.gate == G::Welcome ? "WelcomeScreen" : "";
    if (*expectedName) {
      EXPECT_NE(gate->findChild<QWidget*>(QString::fromLatin1(expectedName)), nullptr);
    }
    if (c.shell) {
      auto* shell = dynamic_cast<AppShell*>(gate->content());
      ASSERT_NE(shell, nullptr);
      EXPECT_EQ(shell->shows(), *c.shell);
    }
  }
}

// Both limits belong to the smaller form: 600 is still a phone and 1370 still a tablet, while one
// pixel more moves to the next form. Exactly one of the two layouts may exist at a time, the other
// accessor returning null.
TEST_F(ShellTest, AppShellPicksTheMainShellLayoutByWidth) {
  struct Case {
    int width;
    ui::FormFactor form;
  };
  const Case cases[] = {{599, ui::FormFactor::Phone},
                        {600, ui::FormFactor::Phone},
                        {601, ui::FormFactor::Tablet},
                        {1370, ui::FormFactor::Tablet},
                        {1371, ui::FormFactor::Desktop}};
  preferences->setBool(QStringLiteral("onboarding_complete"), true);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    // A new app shell for each width, so the desktop case meets its starting screen however many
    // cases ran before it.
    auto* shell = show(new AppShell, c.width);
    if (c.form == ui::FormFactor::Desktop) {
      // Once per shell: the starting screen, dismissed by a click.
      ASSERT_EQ(shell->shows(), AppShell::Shows::DesktopStarting);
      click(shell->findChild<QWidget*>(QStringLiteral("DesktopStartingScreen")));
    }
    ASSERT_EQ(shell->shows(), AppShell::Shows::MainShell);
    ASSERT_NE(shell->mainShell(), nullptr);
    EXPECT_EQ(shell->mainShell()->formFactor(), c.form);
    const bool desktop = c.form == ui::FormFactor::Desktop;
    EXPECT_EQ(shell->mainShell()->desktopLayout() != nullptr, desktop);
    EXPECT_EQ(shell->mainShell()->mobileLayout() != nullptr, !desktop);
    if (!desktop) {
      EXPECT_EQ(shell->mainShell()->mobileLayout()->formFactor(), c.form);
    }
  }
}

// The gate decides again on a resize: 900 lies below the limit of 1371 and 1440 above it, so the
// same gate object swaps its content. The step from 1440 to 1441 changes no form but gives the
// gate another resize after the preference was altered.
TEST_F(ShellTest, WideningTheWindowReplacesTheWelcomeScreenByTheShell) {
  preferences->setBool(QStringLiteral("code_entered"), true);
  preferences->setBool(QStringLiteral("onboarding_complete"), true);
  auto* gate = show(new CodeGate(preferences), 900);
  EXPECT_EQ(gate->shows(), CodeGate::Shows::Welcome);
  resize(1440);
  EXPECT_EQ(gate->shows(), CodeGate::Shows::AppShell);
  // The gate read its preference once: a later write changes nothing.
  preferences->setBool(QStringLiteral("code_entered"), false);
  resize(1441);
  EXPECT_EQ(gate->shows(), CodeGate::Shows::AppShell);
}

// Goes from desktop to tablet and back with a tab chosen and a page pushed. Both belong to the
// main shell and not to its layout, so they have to survive the layout being replaced twice,
// although the tablet layout has no place for the pushed page.
TEST_F(ShellTest, StartingScreenShowsOncePerShellAndTheMainShellKeepsItsState) {
  preferences->setBool(QStringLiteral("onboarding_complete"), true);
  auto* shell = show(new AppShell, 1440);
  ASSERT_EQ(shell->shows(), AppShell::Shows::DesktopStarting);
  click(shell->findChild<QWidget*>(QStringLiteral("DesktopStartingScreen")));
  ASSERT_EQ(shell->shows(), AppShell::Shows::MainShell);
  QPointer<MainShell> main = shell->mainShell();
  main->onNavTap(MainShellNavigator::kSettingsTab);
  main->pushDesktopPage([] { return new PlaceholderPage(QStringLiteral("pushed")); });

  resize(900);
  EXPECT_EQ(shell->shows(), AppShell::Shows::MainShell);
  ASSERT_EQ(shell->mainShell(), main.data()) << "the main shell stays; only its layout is built anew";
  EXPECT_EQ(main->formFactor(), ui::FormFactor::Tablet);
  resize(1440);
  EXPECT_EQ(shell->shows(), AppShell::Shows::MainShell) << "the starting screen is not shown again";
  EXPECT_EQ(main->currentIndex(), MainShellNavigator::kSettingsTab);
  EXPECT_EQ(main->desktopPageCount(), 1);
  ASSERT_NE(main->desktopLayout(), nullptr);
  // Lets the switch to the pushed page run out before the rebuilt layout is asked for its top
  // page.
  step(400ms);
  ASSERT_NE(main->desktopLayout()->topPage(), nullptr);
  EXPECT_EQ(main->desktopLayout()->topPage()->objectName(), QStringLiteral("pushed"));
}

TEST_F(ShellTest, WelcomeCompletionMarksOnboardingAndShowsTheShell) {
  auto* shell = show(new AppShell, 900);
  ASSERT_EQ(shell->shows(), AppShell::Shows::Welcome);
  // Slid to the end: the sequence plays on to its last picture, then onboarding completes.
  auto* welcome = shell->findChild<screens::WelcomeScreen*>(QStringLiteral("WelcomeScreen"));
  ASSERT_NE(welcome, nullptr);
  // Dragging by maxDrag() puts the slider at its far end, and the release that follows sets off
  // the rest of the sequence.
  welcome->slider()->dragUpdate(welcome->slider()->maxDrag());
  welcome->slider()->dragEnd();
  // Steps one picture at a time and stops as soon as the shell leaves the welcome screen. The
  // limit of 120 steps turns a sequence that never completes into a failed expectation instead of
  // an endless loop.
  for (int i = 0; i < 120 && shell->shows() == AppShell::Shows::Welcome; ++i) {
    step(screens::WelcomeDesign::kFrameTick);
  }
  EXPECT_EQ(shell->shows(), AppShell::Shows::MainShell);
  EXPECT_EQ(preferences->getBool(QStringLiteral("onboarding_complete")), true);
}

TEST_F(ShellTest, MistypedPreferencesReadAsNeverSet) {
  // Hand-edited: texts where bools belong.
  preferences->setString(QStringLiteral("code_entered"), QStringLiteral("yes"));
  // The same text is harmless for both readers: the gate falls back to asking for the code, and
  // the app shell to the welcome screen, just as with an empty store.
  preferences->setString(QStringLiteral("onboarding_complete"), QStringLiteral("yes"));
  auto* gate = show(new CodeGate(preferences), 900);
  EXPECT_EQ(gate->codeEntered(), false);
  EXPECT_EQ(gate->shows(), CodeGate::Shows::CodeEntry);
  auto* shell = show(new AppShell, 900);
  EXPECT_EQ(shell->shows(), AppShell::Shows::Welcome);
}

// --- Desktop -------------------------------------------------------------------------

TEST_F(ShellTest, SidebarPositionsMapToTabsAndBack) {
  auto* shell = showShell(1440);
  auto* desktop = shell->desktopLayout();
  ASSERT_NE(desktop, nullptr);
  EXPECT_EQ(desktop->sidebar()->currentIndex(), 0) << "home, tab 2, is the sidebar's first item";
  // Indexed by sidebar position, with the tab as the value. The sidebar lists home first, so
  // position 0 is tab 2, while tabs 0 and 1 move down to positions 1 and 2; positions 3 and 4
  // equal their tabs.
  const int tabOfPosition[] = {2, 0, 1, 3, 4};
  // Visited in an order where every tap changes the tab.
  for (int position : {1, 2, 3, 4, 0}) {
    SCOPED_TRACE(position);
    click(desktop->sidebar()->icon(position));
    EXPECT_EQ(shell->currentIndex(), tabOfPosition[position]);
    EXPECT_EQ(desktop->sidebar()->currentIndex(), position);
    EXPECT_EQ(shell->indexNotifier()->value(), tabOfPosition[position]);
    // Finishes the slide before the next icon is clicked, so that each tap starts from a settled
    // shell.
    step(400ms);
  }
}

// Follows one switch from home to settings through its start, middle and end, then begins one in
// the other direction. Position, visibility, ticking and painting are checked together, because a
// tab left running out of sight costs work on each frame without anything showing on the screen.
TEST_F(ShellTest, DesktopTabSwitchSlidesVerticallyAndHiddenTabsNeitherPaintNorTick) {
  auto* shell = showShell(1440);
  auto* tabs = shell->desktopLayout()->tabs();
  ASSERT_NE(tabs, nullptr);
  QPointer<QWidget> settings = tabs->tab(MainShellNavigator::kSettingsTab);
  QPointer<QWidget> home = tabs->tab(MainShellNavigator::kHomeTab);

  // A ticker in each tab, counting its frames.
  std::vector<int> frames(5, 0);
  // Each ticker takes its mode from the tab it stands for and is started once. From then on only
  // that mode decides whether its frames arrive, so the counts show which tabs are live. The
  // callbacks refer to the vector of counts, so the tickers must not outlive it.
  std::vector<std::unique_ptr<anim::Ticker>> tickers;
  std::vector<PaintCounter*> paints;
  for (int i = 0; i < 5; ++i) {
    auto ticker = std::make_unique<anim::Ticker>([&frames, i](time::Duration) { ++frames[i]; });
    ticker->setTickerMode(anim::tickerModeFor(tabs->tab(i)));
    ticker->start();
    tickers.push_back(std::move(ticker));
    paints.push_back(new PaintCounter(tabs->tab(i)));
  }
  step(100ms);
  // Forces a paint at once, so the paint counts do not depend on whether an update happened to be
  // pending.
  window->repaint();
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const bool current = i == MainShellNavigator::kHomeTab;
    EXPECT_EQ(frames[i] > 0, current);
    EXPECT_EQ(paints[i]->paints > 0, current);
    EXPECT_EQ(tabs->tab(i)->isVisible(), current);
  }

  // Home (position 0) to settings (position 4): settings rises from below, home leaves upward.
  shell->onNavTap(MainShellNavigator::kSettingsTab);
  // Stops in the middle of the switch, where both tabs are partly in view. The later steps add 50
  // and 200 ms, so it must be over 400 ms after the tap.
  step(150ms);
  const int h = tabs->height();
  // Slot positions are offsets within the tab area: 0 is in place, the full height h is just below
  // it and -h just above. Values strictly between show that the slide has begun and has not ended.
  const int settingsY = tabs->stack()->slot(MainShellNavigator::kSettingsTab)->y();
  const int homeY = tabs->stack()->slot(MainShellNavigator::kHomeTab)->y();
  EXPECT_GT(settingsY, 0);
  EXPECT_LT(settingsY, h);
  EXPECT_LT(homeY, 0);
  EXPECT_GT(homeY, -h);
  EXPECT_EQ(tabs->previous(), MainShellNavigator::kHomeTab);
  // Reset so that only frames from the next step count. Home has ticks from before the switch,
  // which would otherwise satisfy the expectation on their own.
  std::fill(frames.begin(), frames.end(), 0);
  step(50ms);
  EXPECT_GT(frames[MainShellNavigator::kHomeTab], 0) << "the outgoing tab ticks during the switch";
  EXPECT_GT(frames[MainShellNavigator::kSettingsTab], 0);
  EXPECT_EQ(frames[MainShellNavigator::kServersTab], 0);

  step(200ms);
  EXPECT_FALSE(tabs->isAnimating());
  EXPECT_EQ(tabs->stack()->slot(MainShellNavigator::kSettingsTab)->y(), 0);
  EXPECT_FALSE(home->isVisible());
  EXPECT_TRUE(settings->isVisible());
  std::fill(frames.begin(), frames.end(), 0);
  step(100ms);
  EXPECT_EQ(frames[MainShellNavigator::kHomeTab], 0);
  EXPECT_GT(frames[MainShellNavigator::kSettingsTab], 0);
  EXPECT_EQ(settings.data(), tabs->tab(MainShellNavigator::kSettingsTab)) << "tabs are built once";

  // Back up the sidebar: the reverse direction.
  shell->onNavTap(MainShellNavigator::kServersTab);
  // Servers is sidebar position 1 and settings position 4, so the target lies higher in the
  // sidebar: it enters from above, at a negative offset, and settings leaves downward.
  step(150ms);
  EXPECT_LT(tabs->stack()->slot(MainShellNavigator::kServersTab)->y(), 0);
  EXPECT_GT(tabs->stack()->slot(MainShellNavigator::kSettingsTab)->y(), 0);
  tickers.clear();
}

TEST_F(ShellTest, DesktopPageStackPushPopAndEmptyPop) {
  auto* shell = showShell(1440);
  auto* desktop = shell->desktopLayout();
  std::map<QString, int> builds;
  // Pushing takes a function that builds the page, not a finished widget, since the shell may need
  // the same page again after it was covered. The map counts how often each name was built.
  const auto page = [&builds](const QString& name) {
    return [&builds, name] {
      ++builds[name];
      return new PlaceholderPage(name);
    };
  };
  EXPECT_FALSE(shell->popDesktopPage()) << "an empty pop does nothing";
  EXPECT_NE(desktop->tabs(), nullptr);

  auto navigator = MainShellNavigator::of(desktop->tabs()->tab(1));
  ASSERT_NE(navigator, nullptr) << "the tabs find the shell's navigator";
  navigator->pushDesktopPage(page(QStringLiteral("a")));
  step(400ms);
  EXPECT_EQ(desktop->tabs(), nullptr) << "a pushed page replaces the tab area";
  ASSERT_NE(desktop->topPage(), nullptr);
  EXPECT_EQ(desktop->topPage()->objectName(), QStringLiteral("a"));
  EXPECT_EQ(MainShellNavigator::of(desktop->topPage()), navigator) << "desktop pages lie below the shell";

  // A second page goes on top of the first, giving a stack of two, on which the pops below depend.
  navigator->pushDesktopPage(page(QStringLiteral("b")));
  step(100ms);
  // Mid-switch: the page rises and fades in.
  EXPECT_TRUE(desktop->switcher()->isSwitching());
  step(300ms);
  EXPECT_EQ(desktop->topPage()->objectName(), QStringLiteral("b"));

  // A sidebar choice changes the selection under the page, which stays.
  click(desktop->sidebar()->icon(4));
  EXPECT_EQ(shell->currentIndex(), MainShellNavigator::kSettingsTab);
  EXPECT_EQ(desktop->topPage()->objectName(), QStringLiteral("b"));

  // A double pop from the same page pops once.
  QPointer<QWidget> b = desktop->topPage();
  // Naming a page makes the pop conditional on that page being on top. The first call uncovers
  // "a", so the second, made before any time has passed, no longer matches and returns false.
  // Without the condition a quick double click on a back button would remove both pages.
  EXPECT_TRUE(navigator->popDesktopPage(b.data()));
  EXPECT_FALSE(navigator->popDesktopPage(b.data()));
  step(400ms);
  EXPECT_EQ(shell->desktopPageCount(), 1);
  EXPECT_EQ(desktop->topPage()->objectName(), QStringLiteral("a"));
  EXPECT_EQ(builds[QStringLiteral("a")], 2) << "a page uncovered is built anew";

  // Without an argument the pop takes whatever is on top. Here it removes the last page, and the
  // tab area that returns shows settings, the tab chosen in the sidebar while the pages covered
  // it.
  navigator->popDesktopPage();
  step(400ms);
  EXPECT_EQ(shell->desktopPageCount(), 0);
  ASSERT_NE(desktop->tabs(), nullptr) << "the tab area is built anew";
  EXPECT_EQ(desktop->tabs()->index(), MainShellNavigator::kSettingsTab);
  navigator->popDesktopPage();
  EXPECT_EQ(shell->desktopPageCount(), 0);
}

// Home is current from the start, so this tap asks for no change of tab. The pushed page gives the
// test a text field to focus, and also shows that such a tap does not pop the page stack.
TEST_F(ShellTest, TapOnTheCurrentTabOnlyDropsTheFocus) {
  auto* shell = showShell(1440);
  auto* desktop = shell->desktopLayout();
  shell->pushDesktopPage([] {
    auto* page = new QWidget;
    auto* field = new QLineEdit(page);
    field->setObjectName(QStringLiteral("field"));
    return page;
  });
  step(400ms);
  // A widget reports focus only while its window is the active one, so the window is activated
  // before the field takes the focus.
  QApplication::setActiveWindow(window.get());
  auto* field = desktop->topPage()->findChild<QLineEdit*>(QStringLiteral("field"));
  field->setFocus();
  flush();
  ASSERT_TRUE(field->hasFocus());
  shell->onNavTap(MainShellNavigator::kHomeTab);
  EXPECT_FALSE(field->hasFocus());
  EXPECT_EQ(shell->currentIndex(), MainShellNavigator::kHomeTab);
  EXPECT_EQ(desktop->topPage(), field->parentWidget()) << "nothing else changes";
}

// --- Phones and tablets --------------------------------------------------------------

TEST_F(ShellTest, BottomBarTapsSelectTheirTabs) {
  auto* shell = showShell(393, 852);
  auto* mobile = shell->mobileLayout();
  ASSERT_NE(mobile, nullptr);
  // The shell starts on tab 2, so this order makes each tap a real change and leaves home for
  // last. Bar positions equal tab numbers here, unlike in the desktop sidebar.
  for (int index : {0, 1, 3, 4, 2}) {
    SCOPED_TRACE(index);
    click(mobile->bottomNav()->icon(index));
    EXPECT_EQ(shell->currentIndex(), index);
    EXPECT_EQ(mobile->bottomNav()->currentIndex(), index);
    step(400ms);
    EXPECT_EQ(mobile->pageView()->currentPage(), index);
    EXPECT_FALSE(shell->inTransition());
  }
}

// A slide from tab 0 to tab 4 would drag three other tabs across the screen. The shell instead
// jumps to page 3, the neighbour of the target, where a picture of the old tab stands in, and
// slides a single page from there. The test checks the jump, the middle of the slide and the
// clean-up after it.
TEST_F(ShellTest, TapFromFirstToLastTabIsOnePageSlideAndIgnoresSwipes) {
  auto* shell = showShell(393, 852);
  auto* mobile = shell->mobileLayout();
  auto* pages = mobile->pageView();
  shell->onNavTap(MainShellNavigator::kServersTab);
  step(400ms);
  ASSERT_EQ(pages->currentPage(), 0);
  QPointer<QWidget> servers = pages->page(0);
  QPointer<QWidget> home = pages->page(2);

  std::vector<double> positions;
  // Connected only after the first tap has settled on tab 0, so the list holds nothing but the
  // positions of the long slide.
  QObject::connect(pages, &view::PageView::pageChanged, pages, [&](int) { positions.push_back(pages->position()); });
  shell->onNavTap(MainShellNavigator::kSettingsTab);
  EXPECT_TRUE(shell->inTransition());
  EXPECT_EQ(shell->fromIndex(), 0);
  // The jump lands one page short of the target on the side it comes from: 4 - 1 = 3.
  EXPECT_EQ(shell->jumpIndex(), 3);
  EXPECT_DOUBLE_EQ(pages->position(), 3.0) << "jumped next to the target at once";
  ASSERT_NE(dynamic_cast<view::Snapshot*>(pages->standIn(3)), nullptr) << "page 3 shows a picture of the old tab";
  EXPECT_FALSE(pages->standIn(3)->isHidden());
  EXPECT_EQ(servers->parentWidget(), pages->findChild<QWidget*>(QStringLiteral("pageSlot0")))
      << "the old tab stays on its own page";

  // Far enough into the slide for the position to lie strictly between pages 3 and 4.
  step(120ms);
  const double mid = pages->position();
  EXPECT_GT(mid, 3.0);
  EXPECT_LT(mid, 4.0);
  // A swipe during the slide changes no tab.
  const QPoint start = pages->mapTo(window.get(), QPoint(300, 400));
  // A press, ten moves of 20 pixels and a release make a drag of 200 pixels to the right, about
  // half the width of 393. It is sent to the window so that it takes the path of a real one.
  QTest::mousePress(window->windowHandle(), Qt::LeftButton, {}, start);
  for (int dx = 20; dx <= 200; dx += 20) {
    QTest::mouseMove(window->windowHandle(), start + QPoint(dx, 0));
  }
  QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, {}, start + QPoint(200, 0));
  flush();
  EXPECT_EQ(shell->currentIndex(), MainShellNavigator::kSettingsTab);

  // By now 420 ms have passed since the tap. The picture has to be gone from page 3, or the real
  // tab there would stay covered.
  step(300ms);
  EXPECT_DOUBLE_EQ(pages->position(), 4.0);
  EXPECT_FALSE(shell->inTransition());
  EXPECT_EQ(pages->standIn(3), nullptr);
  EXPECT_EQ(shell->currentIndex(), MainShellNavigator::kSettingsTab);
  // A position below 3 would mean that one of the skipped pages had come into view.
  for (double p : positions) {
    EXPECT_GE(p, 3.0) << "the slide never passed the pages between";
  }
  EXPECT_EQ(pages->page(0), servers.data()) << "no tab is built twice";
  EXPECT_EQ(pages->page(2), home.data());
}

TEST_F(ShellTest, PhoneTabsOffScreenNeitherPaintNorTick) {
  auto* shell = showShell(393, 852);
  auto* pages = shell->mobileLayout()->pageView();
  // Going to devices and back leaves a tab that has been shown and is now off screen, which is the
  // state under test.
  shell->onNavTap(MainShellNavigator::kDevicesTab);
  step(400ms);
  shell->onNavTap(MainShellNavigator::kHomeTab);
  step(400ms);
  auto* devices = dynamic_cast<KeepAlivePage*>(pages->page(1));
  auto* home = dynamic_cast<KeepAlivePage*>(pages->page(2));
  ASSERT_NE(devices, nullptr);
  ASSERT_NE(home, nullptr);
  EXPECT_TRUE(home->tickersEnabled());
  EXPECT_FALSE(devices->tickersEnabled());
  int deviceFrames = 0;
  // Started once while its tab is hidden and never restarted, so the zero count, and the frames
  // that arrive after the return to the tab, come from the tab's ticker mode alone.
  anim::Ticker ticker([&](time::Duration) { ++deviceFrames; });
  ticker.setTickerMode(anim::tickerModeFor(devices->child()));
  ticker.start();
  auto* paints = new PaintCounter(devices->child());
  step(100ms);
  window->repaint();
  EXPECT_EQ(deviceFrames, 0);
  EXPECT_EQ(paints->paints, 0);
  EXPECT_FALSE(devices->isVisible());

  shell->onNavTap(MainShellNavigator::kDevicesTab);
  step(400ms);
  EXPECT_GT(deviceFrames, 0) << "the tab ticks again once current";
}

TEST_F(ShellTest, AFormFactorChangeBuildsTheTabsAnewAndKeepsTheIndex) {
  auto* shell = showShell(393, 852);
  shell->onNavTap(MainShellNavigator::kProfileTab);
  step(400ms);
  // The guarded pointer turns null when the widget is destroyed, which is how the test tells a
  // rebuilt tab from one moved into the new layout.
  QPointer<QWidget> phoneTab = shell->mobileLayout()->pageView()->page(3);
  // From phone to tablet both layouts are of the same class, yet the tree is still replaced. The
  // selected tab survives because the shell holds it and hands it to each new layout's bar and
  // pages.
  resize(834, 1194);
  EXPECT_EQ(shell->formFactor(), ui::FormFactor::Tablet);
  ASSERT_NE(shell->mobileLayout(), nullptr);
  EXPECT_EQ(shell->mobileLayout()->pageView()->currentPage(), MainShellNavigator::kProfileTab);
  EXPECT_EQ(shell->mobileLayout()->bottomNav()->currentIndex(), MainShellNavigator::kProfileTab);
  flush();
  EXPECT_TRUE(phoneTab.isNull()) << "the phone tree went";
  resize(1440, 900);
  ASSERT_NE(shell->desktopLayout(), nullptr);
  EXPECT_EQ(shell->desktopLayout()->tabs()->index(), MainShellNavigator::kProfileTab);
  EXPECT_EQ(shell->desktopLayout()->sidebar()->currentIndex(), 3);
}

TEST_F(ShellTest, PhoneAndTabletLogoSitsCentredBelowTheTop) {
  struct Case {
    int w, h;
  };
  for (const auto& c : {Case{393, 852}, Case{834, 1194}}) {
    SCOPED_TRACE(c.w);
    auto* shell = showShell(c.w, c.h);
    auto* logo = shell->mobileLayout()->logo();
    ASSERT_NE(logo, nullptr);
    const double sf = ui::ResponsiveScale(c.w, c.h).scaleFactor();
    // The height follows the scale factor: 15.23 * 1.38 is about 21.02, so a factor of 1 would
    // give a logo some 21 pixels high.
    EXPECT_NEAR(logo->logoHeight(), sf * 15.23 * 1.38, 1e-6);
    const QRect box = logo->geometry();
    // Widget geometry is in whole pixels, so the centre and the top may each be off by up to one
    // from the computed value.
    EXPECT_NEAR(box.center().x(), c.w / 2.0, 1.0);
    EXPECT_NEAR(box.top(), sf * 25, 1.0);
    EXPECT_TRUE(logo->testAttribute(Qt::WA_TransparentForMouseEvents)) << "a swipe may start on it";
  }
  preferences->remove(QStringLiteral("onboarding_complete"));
}

// Both a widget with no shell among its parents and a null widget must give null, so callers can
// ask from anywhere and test the result.
TEST_F(ShellTest, NavigatorIsNoneOutsideTheShell) {
  QWidget outside;
  EXPECT_EQ(MainShellNavigator::of(&outside), nullptr);
  EXPECT_EQ(MainShellNavigator::of(nullptr), nullptr);
}

TEST_F(ShellTest, AccessCodeHandOverOpensNothingAndKeepsTheCodeOutOfTheLog) {
  // A message handler is a plain function pointer, so the lambda can capture nothing and the list
  // has to be static. It is cleared because it would keep its lines if the test ran again in the
  // same process.
  static QStringList lines;
  lines.clear();
  const auto previous = qInstallMessageHandler(
      [](QtMsgType, const QMessageLogContext&, const QString& message) { lines.append(message); });
  QWidget context;
  AppRouter::navigateToAccessCode(&context, QStringLiteral("ZELK-SECRET-1234"));
  // A null context with an empty code is logged as well, which makes two lines in total.
  AppRouter::navigateToAccessCode(nullptr, QString());
  // Restored before the first assertion: a failed ASSERT leaves the test at once and would keep
  // the capturing handler installed for the tests after it.
  qInstallMessageHandler(previous);
  ASSERT_EQ(lines.size(), 2);
  for (const auto& line : lines) {
    EXPECT_TRUE(line.contains(QStringLiteral("/access-code"))) << line.toStdString();
    EXPECT_FALSE(line.contains(QStringLiteral("SECRET"))) << line.toStdString();
  }
}

// --- Pictures ------------------------------------------------------------------------

TEST_F(ShellTest, ReferencePictures) {
  // Each case renders three screens in turn, the gate, the splash and the main shell, in its own
  // size and language. The saved pictures are for looking at; the checks beside them cover a few
  // pixels and positions only.
  for (const auto& c : ui::testing::kPictureCases) {
    SCOPED_TRACE(c.name);
    const ui::testing::ScopedLocale language{QString::fromLatin1(c.locale)};
    const struct {
      int w, h;
      const char* name;
    } s{c.size.width(), c.size.height(), c.name};
    // The shell shown at the end of the previous case stored the onboarding flag. Clearing it
    // gives each gate an empty store, and so the code entry page.
    preferences->clear();
    show(new CodeGate(preferences), s.w, s.h);
    step(50ms);
    const QImage gate = window->grab().toImage();
    ui::testing::saveReference(gate, QStringLiteral("code_gate_%1").arg(QLatin1String(s.name)));
    // The code entry page: its name on the dark background.
    EXPECT_EQ(QColor(gate.pixel(5, 5)).value() < 40, true);

    auto* splash = show(new SplashScreen, s.w, s.h);
    step(50ms);
    ui::testing::saveReference(window->grab().toImage(), QStringLiteral("splash_%1").arg(QLatin1String(s.name)));
    auto* logo = splash->findChild<QWidget*>(QStringLiteral("splash_logo"));
    ASSERT_NE(logo, nullptr);
    EXPECT_NEAR(logo->geometry().center().x(), s.w / 2.0, 1.0);
    EXPECT_NEAR(logo->geometry().center().y(), s.h / 2.0, 1.0);
    // Splash logos keep a fixed height of 24 in all picture sizes, unlike the phone and tablet
    // logo, which scales.
    EXPECT_EQ(logo->height(), 24);

    auto* shell = showShell(s.w, s.h);
    step(50ms);
    const QImage picture = window->grab().toImage();
    ui::testing::saveReference(picture, QStringLiteral("main_shell_%1").arg(QLatin1String(s.name)));
    if (shell->desktopLayout()) {
      // The sidebar's own fill along the left edge.
      EXPECT_EQ(picture.pixel(5, s.h / 2), QColor::fromRgba(ui::DesktopSidebarDesign::kFill).rgb());
    } else {
      EXPECT_TRUE(shell->mobileLayout()->bottomNav()->isVisible());
    }
  }
}

}  // namespace
}  // namespace zelk::app
