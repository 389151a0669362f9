// The root view from the first start to the shell, its providers and its lifecycle.

#include "app/e2e/e2e_app.h"

#include "app/core/navigation/app_shell.h"
#include "app/core/navigation/main_shell.h"
#include "app/core/widgets/reference_images.h"
#include "app/features/auth/auth_bloc.h"
#include "app/features/devices/device_bloc.h"
#include "app/features/servers/server_bloc.h"
#include "app/features/servers/server_selection_bloc.h"
#include "app/features/settings/settings_bloc.h"
#include "app/screens/entry/welcome_screen.h"
#include "app/screens/entry/welcome_slider.h"
#include "foundation/assets/asset_bundle.h"
#include "foundation/process/free_memory.h"
#include "foundation/view/navigator.h"
#include "foundation/view/provider.h"

#include <QImageReader>
#include <QPixmapCache>

namespace zelk::e2e {
namespace {

class RootViewTest : public E2eTest {};

TEST_F(RootViewTest, FirstStartShowsTheCodeEntryPage) {
  startApp(480, 1036);
  ASSERT_TRUE(waitForVisible(QStringLiteral("CodeEntryScreen")));
  EXPECT_EQ(root()->navigator()->depth(), 1);
  EXPECT_TRUE(window()->windowTitle().isEmpty()) << "no title reaches the window manager";
  ui::testing::saveReference(screenshot(), QStringLiteral("e2e_first_start"));
  // The start-up warms its raster pictures from the shipped assets, each of them there, and
  // keeps none of them: nothing draws them.
  EXPECT_TRUE(waitFor([&] { return root()->warmedImages() == app::VeviDadApp::kWarmedImages.size(); }));
  for (const QString& name : app::VeviDadApp::kWarmedImages) {
    // The reader takes the size from the file without a full decode; a missing or unreadable file
    // gives an empty size.
    EXPECT_FALSE(QImageReader(assets::AssetBundle::filePath(name)).size().isEmpty()) << qPrintable(name);
    QPixmap found;
    EXPECT_FALSE(QPixmapCache::find(name, &found)) << qPrintable(name);
  }
}

TEST_F(RootViewTest, WideWindowWithCodeEnteredReachesTheSidebarAndHomeTab) {
  // Onboarding is left unset on purpose, so the welcome page comes before the starting screen.
  preferences().setBool(QStringLiteral("code_entered"), true);
  startApp(1440, 900);
  // Onboarding first, then the starting screen once, then the shell.
  ASSERT_TRUE(waitForVisible(QStringLiteral("WelcomeScreen")));
  // Slid to the end: the sequence plays on to its last picture, then onboarding completes.
  auto* welcome = find<screens::WelcomeScreen>(QStringLiteral("WelcomeScreen"));
  welcome->slider()->dragUpdate(welcome->slider()->maxDrag());
  welcome->slider()->dragEnd();
  // The longer wait covers the picture sequence that still plays after the slider is let go.
  ASSERT_TRUE(waitForVisible(QStringLiteral("DesktopStartingScreen"), 20000));
  EXPECT_EQ(preferences().getBool(QStringLiteral("onboarding_complete")), true);
  // Read before the click, because earlier tests in the same process may already have raised this
  // count; only growth from here on proves a release.
  const int releases = process::FreeMemory::releases();
  click(find(QStringLiteral("DesktopStartingScreen")));
  ASSERT_TRUE(waitForVisible(QStringLiteral("desktop_sidebar_nav")));
  ASSERT_TRUE(waitForVisible(QStringLiteral("HomeScreen")));
  EXPECT_EQ(find(QStringLiteral("ServersScreen")), nullptr) << "hidden tabs are offstage";
  // The start pages gone, once things settle their memory goes back.
  EXPECT_TRUE(waitFor([&] { return process::FreeMemory::releases() > releases; }, 10000));
  ASSERT_TRUE(waitForVisible(QStringLiteral("HomeScreen")));

  click(find(QStringLiteral("desktop_sidebar_item_1")));
  // Both halves are needed: finding the servers tab alone could succeed while the home tab is
  // still leaving.
  ASSERT_TRUE(waitFor([&] { return find(QStringLiteral("ServersScreen")) && !find(QStringLiteral("HomeScreen")); }));
  settle(400);
  ui::testing::saveReference(screenshot(), QStringLiteral("e2e_desktop_servers_tab"));
}

TEST_F(RootViewTest, HolderIsMadeAtItsFirstLookupAndClosedWithTheRoot) {
  startApp(480, 1036);
  ASSERT_TRUE(waitForVisible(QStringLiteral("CodeEntryScreen")));
  // Gives a stray request time to arrive; checked at once, the empty lists below would prove
  // little.
  settle(500);
  EXPECT_TRUE(backend().requestsTo(QStringLiteral("/api/v1/servers")).empty()) << "nothing read ServerBloc yet";
  EXPECT_TRUE(backend().requestsTo(QStringLiteral("/api/v1/account/sessions")).empty());

  QWidget* page = find(QStringLiteral("CodeEntryScreen"));
  // Must come before the first lookup: isMade only asks, while of makes the holder.
  EXPECT_FALSE(view::Provider<servers::ServerBloc>::isMade(page));
  auto servers = view::Provider<servers::ServerBloc>::of(page);
  ASSERT_NE(servers, nullptr);
  EXPECT_EQ(view::Provider<servers::ServerBloc>::of(page), servers) << "made once";
  ASSERT_TRUE(waitFor([&] { return !backend().requestsTo(QStringLiteral("/api/v1/servers")).empty(); }))
      << "the first lookup loads the list";
  EXPECT_TRUE(backend().requestsTo(QStringLiteral("/api/v1/account/sessions")).empty())
      << "the devices are loaded only when DeviceBloc is read";

  auto devices = view::Provider<devices::DeviceBloc>::of(page);
  ASSERT_TRUE(waitFor([&] { return !backend().requestsTo(QStringLiteral("/api/v1/account/sessions")).empty(); }));
  auto settings = view::Provider<settings::SettingsBloc>::of(page);
  auto auth = view::Provider<auth::AuthBloc>::of(page);
  auto selection = view::Provider<servers::ServerSelectionBloc>::of(page);
  ASSERT_NE(auth, nullptr);
  ASSERT_NE(selection, nullptr);
  // The root hands on the container's own object, which is why closing the root must leave it open
  // below.
  EXPECT_EQ(auth, di::ServiceLocator::instance().get<auth::AuthBloc>()) << "given as it is";

  // The handles taken above are still held, so each holder can be asked about its state after the
  // root has closed.
  closeApp();
  EXPECT_TRUE(servers->isClosed());
  EXPECT_TRUE(devices->isClosed());
  EXPECT_TRUE(settings->isClosed());
  EXPECT_FALSE(auth->isClosed()) << "the container's holders outlive the root view";
  EXPECT_FALSE(selection->isClosed());
}

TEST_F(RootViewTest, ReturnFromTheBackgroundRefreshesOnceAndPausedMeansNoTicks) {
  preferences().setBool(QStringLiteral("code_entered"), true);
  preferences().setBool(QStringLiteral("onboarding_complete"), true);
  startApp(1440, 900);
  ASSERT_TRUE(waitForVisible(QStringLiteral("DesktopStartingScreen")));
  // (A later test in this process may count its first show: the lifecycle is the process's.)
  const int before = root()->backgroundReturns();
  EXPECT_TRUE(root()->tickersEnabled());

  // The close button hides the window to the tray.
  root()->onWindowClose();
  flush();
  EXPECT_FALSE(window()->isVisible());
  EXPECT_FALSE(root()->tickersEnabled());
  window()->show();
  flush();
  EXPECT_EQ(root()->backgroundReturns(), before + 1);
  EXPECT_TRUE(root()->tickersEnabled());
  // Minimizing is the second way into the background. Only the return counts: starting from 3, the
  // tray return gives 4 and this one 5; counting the minimize as well would give 6.
  window()->showMinimized();
  flush();
  window()->showNormal();
  flush();
  EXPECT_EQ(root()->backgroundReturns(), before + 2);
}

TEST_F(RootViewTest, RoutesOpenFromTheTableAndAPagePopsOnce) {
  startApp(480, 1036);
  auto* navigator = root()->navigator();
  auto unknown = navigator->pushNamed(QStringLiteral("/access-code"));
  // Close to a real name: "/premium-tariff" is in the table below, so a lookup by the prefix
  // "/premium" would open a page here and make the depth 2.
  auto unknown2 = navigator->pushNamed(QStringLiteral("/premium/tariff"));
  EXPECT_EQ(navigator->depth(), 1) << "a name outside the table opens nothing";

  for (const char* route :
       {"/status/connected-success", "/status/error", "/status/payment-declined", "/status/subscription-active",
        "/status/update-available", "/premium", "/payment", "/premium-tariff", "/devices/scan"}) {
    // Names the route in a failure, as all of them share the same checks.
    SCOPED_TRACE(route);
    auto opened = navigator->pushNamed(QString::fromLatin1(route));
    // The code entry page at the bottom plus the one just opened.
    EXPECT_EQ(navigator->depth(), 2);
    QWidget* page = navigator->top();
    EXPECT_TRUE(view::Navigator::popPageOf(page));
    // Asked before settle lets the event loop run, as the popped page may be gone after that. Were
    // the second pop to act, it would reach the code entry page underneath.
    EXPECT_FALSE(view::Navigator::popPageOf(page)) << "a second pop from the same page does nothing";
    EXPECT_EQ(navigator->depth(), 1);
    settle(50);
  }
  EXPECT_TRUE(waitForVisible(QStringLiteral("CodeEntryScreen")));

  // What an activation link does: every route goes, the shell comes.
  auto opened = navigator->pushNamed(QStringLiteral("/premium"));
  root()->goHome();
  EXPECT_EQ(navigator->depth(), 1);
  // Depth 1 alone would also fit a plain pop back to code entry; the type shows that the bottom
  // page was replaced too.
  EXPECT_NE(dynamic_cast<app::AppShell*>(navigator->top()), nullptr);
  EXPECT_EQ(navigator->routeNameOf(navigator->top()), QStringLiteral("/home"));
}

}  // namespace
}  // namespace zelk::e2e
