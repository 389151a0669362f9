#include "app/screens/servers/servers_screen.h"

#include "app/core/navigation/main_shell_navigator.h"
#include "app/screens/desktop/collapsing_server_header.h"
#include "app/screens/desktop/desktop_server_grid.h"
#include "app/screens/servers/servers_filter_tabs.h"
#include "app/screens/servers/servers_mobile_lists.h"
#include "app/screens/servers/servers_screen_port.h"
#include "app/screens/servers/servers_search_field.h"
#include "app/screens/servers/servers_test_support.h"
#include "foundation/paint/picture_cache.h"
#include "foundation/time/virtual_clock.h"
#include "foundation/view/provider.h"

#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace zelk::screens {
namespace {

using namespace std::chrono_literals;
using testing::FakeServersPort;
using testing::server;
using testing::stateOf;

QStringList ids(const std::vector<servers::Server>& list) {
  QStringList out;
  for (const auto& s : list) {
    out << s.id;
  }
  return out;
}

std::vector<servers::Server> searchSet() {
  return {server("de-fra", "DE", "Frankfurt"), server("se-sto", "SE", "Stockholm"), server("nl-ams", "NL", "Amsterdam"),
          server("fr-par", "FR", "Paris"),     server("us-nyc", "US", "New York"),  server("xx-des", "", "Desna")};
}

TEST(ServersSearchTest, TheSearchTable) {
  auto list = searchSet();
  list.back().country = QStringLiteral("Atlantis");
  struct Case {
    const char* query;
    QStringList expected;
  } cases[] = {
      {"", {"de-fra", "se-sto", "nl-ams", "fr-par", "us-nyc", "xx-des"}},
      // The display country.
      {"GER", {"de-fra"}},
      // The code in the country field, a city, a display country containing the letters.
      {"de", {"de-fra", "se-sto", "xx-des"}},
      {"paris", {"fr-par"}},
      // Nothing is trimmed: the space must be in the field too.
      {"paris ", {}},
      {"new y", {"us-nyc"}},
      // A server without a code is found by its country name.
      {"atlan", {"xx-des"}},
      {"zzz", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(ids(ServersScreen::searchFiltered(list, QString::fromUtf8(c.query))), c.expected);
  }
}

TEST(ServersSearchTest, RussianCountryNamesMatchOnlyThroughCityOrField) {
  // With no language preference the display countries are English.
  const auto list = searchSet();
  EXPECT_TRUE(ServersScreen::searchFiltered(list, QStringLiteral("Германия")).empty());
  auto withRussianCity = list;
  withRussianCity[0].city = QStringLiteral("Германия-сити");
  EXPECT_EQ(ids(ServersScreen::searchFiltered(withRussianCity, QStringLiteral("германия"))), QStringList{"de-fra"});
}

class ServersScreenTest : public ::testing::Test {
 protected:
  void build(int width, int height, std::vector<servers::Server> list = searchSet(),
             std::optional<servers::Server> selected = {}) {
    port->setServerState(stateOf(std::move(list), std::move(selected)));
    window = std::make_unique<QWidget>();
    window->resize(width, height);
    screen = new ServersScreen(port, window.get(), scheduler, clock);
    screen->setGeometry(0, 0, width, height);
    window->show();
    testing::flush();
  }
  void click(QWidget* target, QPointF at) { QTest::mouseClick(target, Qt::LeftButton, {}, at.toPoint()); }
  void drag(QWidget* target, QPointF from, QPointF to) {
    QMouseEvent press(QEvent::MouseButtonPress, from, target->mapToGlobal(from), Qt::LeftButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(target, &press);
    for (int i = 1; i <= 10; ++i) {
      const QPointF at = from + (to - from) * (i / 10.0);
      QMouseEvent move(QEvent::MouseMove, at, target->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, {});
      QCoreApplication::sendEvent(target, &move);
    }
    QMouseEvent release(QEvent::MouseButtonRelease, to, target->mapToGlobal(to), Qt::LeftButton, Qt::NoButton, {});
    QCoreApplication::sendEvent(target, &release);
  }
  void wheel(QWidget* target, QPoint angle, QPoint pixels = {}) {
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    QWheelEvent event(at, target->mapToGlobal(at), pixels, angle, Qt::NoButton, {}, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(target, &event);
  }
  void step(time::Duration d) {
    for (auto t = 0ms; t < d; t += 16ms) {
      clock.advance(16ms);
    }
  }

  time::VirtualClock clock;
  anim::FrameScheduler scheduler{&clock};
  std::shared_ptr<FakeServersPort> port = std::make_shared<FakeServersPort>();
  std::unique_ptr<QWidget> window;
  ServersScreen* screen = nullptr;
};

// The grid shows the state's own list while no query narrows it, instead of a second copy of
// every server; a query gives it a list of its own and clearing the query the state's again.
TEST_F(ServersScreenTest, TheGridHoldsTheStatesListUnlessAQueryNarrowsIt) {
  build(1440, 900);
  ASSERT_NE(screen->grid(), nullptr);
  const servers::ServerList held = port->serverState().servers();
  const long holders = held.use_count();
  EXPECT_EQ(screen->listForTab(0).get(), held.get());
  EXPECT_EQ(screen->grid()->count(), static_cast<int>(held->size()));

  screen->setSearchQuery(QStringLiteral("paris"));
  EXPECT_EQ(held.use_count(), holders - 1) << "the grid kept the unfiltered list";
  EXPECT_EQ(screen->grid()->count(),
            static_cast<int>(ServersScreen::searchFiltered(*held, QStringLiteral("paris")).size()));
  screen->setSearchQuery({});
  EXPECT_EQ(held.use_count(), holders);
  EXPECT_EQ(screen->grid()->count(), static_cast<int>(held->size()));
}

TEST_F(ServersScreenTest, PremiumShowsTheAllListAndFavouritesAreMemoised) {
  auto list = searchSet();
  list[1].isFavorite = true;
  list[3].isFavorite = true;
  build(393, 852, list);
  for (const char* q : {"", "de", "paris", "zzz"}) {
    screen->setSearchQuery(QString::fromLatin1(q));
    EXPECT_EQ(ids(*screen->listForTab(2)), ids(*screen->listForTab(0))) << q;
  }
  screen->setSearchQuery({});
  EXPECT_EQ(ids(*screen->listForTab(1)), (QStringList{"se-sto", "fr-par"}));
  const int computed = screen->favouritesComputations();
  (void)screen->listForTab(1);
  screen->setSearchQuery(QStringLiteral("s"));
  EXPECT_EQ(screen->favouritesComputations(), computed) << "the same list object is not filtered again";
  port->setServerState(stateOf(list));
  EXPECT_EQ(screen->favouritesComputations(), computed + 1);
}

TEST_F(ServersScreenTest, FavouritesExcludedBySearchShowTheEmptyMessage) {
  auto list = searchSet();
  list[1].isFavorite = true;
  build(393, 852, list);
  screen->selectTab(1);
  EXPECT_FALSE(screen->page(1)->isEmptyMessageShown());
  screen->searchField()->lineEdit()->setText(QStringLiteral("paris"));
  EXPECT_EQ(screen->searchQuery(), QStringLiteral("paris"));
  EXPECT_TRUE(screen->page(1)->isEmptyMessageShown());
  EXPECT_EQ(screen->page(1)->rowCount(), 0);
}

TEST_F(ServersScreenTest, SectionsSplitTheFirstThreeFromTheRest) {
  struct Case {
    int n;
    int recentRows;
  } cases[] = {{1, 1}, {2, 2}, {3, 3}, {5, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    build(393, 852, testing::manyServers(c.n));
    auto* page = screen->page(0);
    const double sf = 393.0 / 393;
    EXPECT_NEAR(page->recentTitleTop(), 31 * sf, 1e-9);
    EXPECT_NEAR(page->rowRect(0).top(), (31 + 13 + 16) * sf, 1e-9);
    // The all title follows the recent rows after 25; its rows 29 below it.
    const double allTitle = (31 + 13 + 16) * sf + c.recentRows * 64 * sf + 25 * sf;
    EXPECT_NEAR(page->allTitleTop(), allTitle, 1e-9);
    if (c.n > 3) {
      EXPECT_NEAR(page->rowRect(3).top(), allTitle + 29 * sf, 1e-9);
      EXPECT_NEAR(page->rowRect(4).top() - page->rowRect(3).top(), 64 * sf, 1e-9);
    }
    EXPECT_NEAR(page->rowRect(0).height(), 49 * sf, 1e-9);
  }
}

TEST_F(ServersScreenTest, PhoneRowTapsPerVpnState) {
  const auto list = searchSet();
  build(393, 852, list, list[0]);
  auto* page = screen->page(0);
  struct Case {
    const char* name;
    vpn::VpnState state;
    bool switches;
  } cases[] = {
      {"connected", testing::connectedTo(list[0], true), true},
      {"connecting", vpn::VpnConnecting{list[0], {}}, false},
      {"disconnected", vpn::VpnDisconnected{}, false},
      {"error", vpn::VpnError{QStringLiteral("x"), std::nullopt, true, std::nullopt}, false},
      {"disconnecting", vpn::VpnDisconnecting{}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    port->setVpnState(c.state);
    port->clear();
    click(page, page->rowRect(1).center());
    ASSERT_EQ(port->serverEvents.size(), 1u);
    EXPECT_EQ(std::get<servers::SelectServer>(port->serverEvents[0]).server, list[1]);
    if (c.switches) {
      ASSERT_EQ(port->vpnEvents.size(), 1u);
      EXPECT_EQ(std::get<vpn::SwitchServer>(port->vpnEvents[0]),
                (vpn::SwitchServer{list[1], QStringLiteral("ZELK-TEST-CODE"), true}));
    } else {
      EXPECT_TRUE(port->vpnEvents.empty());
    }
    EXPECT_EQ(port->tabs, std::vector<int>{2});
  }
  // The connected server's own row switches to that same server.
  port->setVpnState(testing::connectedTo(list[0]));
  port->clear();
  click(page, page->rowRect(0).center());
  ASSERT_EQ(port->vpnEvents.size(), 1u);
  EXPECT_EQ(std::get<vpn::SwitchServer>(port->vpnEvents[0]).server, list[0]);
}

TEST_F(ServersScreenTest, TheStarTogglesWithoutSelectingAndPopsOnlyWhenAdding) {
  auto list = searchSet();
  list[1].isFavorite = true;
  build(393, 852, list);
  auto* page = screen->page(0);
  click(page, page->starRect(0).center());
  ASSERT_EQ(port->serverEvents.size(), 1u);
  EXPECT_EQ(std::get<servers::ToggleFavorite>(port->serverEvents[0]).serverId, QStringLiteral("de-fra"));
  EXPECT_TRUE(port->tabs.empty());
  EXPECT_TRUE(page->card(0)->star().isAnimating());
  step(375ms);
  EXPECT_GT(page->card(0)->star().glow(), 0.0);
  step(400ms);
  EXPECT_FALSE(page->card(0)->star().isAnimating());
  EXPECT_DOUBLE_EQ(page->card(0)->star().scale(), 1.0);

  port->clear();
  click(page, page->starRect(1).center());
  ASSERT_EQ(port->serverEvents.size(), 1u);
  EXPECT_EQ(std::get<servers::ToggleFavorite>(port->serverEvents[0]).serverId, QStringLiteral("se-sto"));
  EXPECT_FALSE(page->card(1)->star().isAnimating()) << "removing a favourite plays nothing";
}

TEST_F(ServersScreenTest, SelectionMovesWithTheDocumentedScales) {
  const auto list = searchSet();
  build(393, 852, list, list[0]);
  auto* page = screen->page(0);
  EXPECT_DOUBLE_EQ(page->card(0)->cardScale(), 1.02) << "made selected: at rest at once";
  EXPECT_DOUBLE_EQ(page->card(0)->borderSelection(), 1.0);
  port->setServerState(stateOf(list, list[1]));
  EXPECT_DOUBLE_EQ(page->card(0)->borderSelection(), 0.0) << "the old border drops at once";
  step(150ms);
  EXPECT_GT(page->card(0)->cardScale(), 1.0);
  EXPECT_LT(page->card(0)->cardScale(), 1.02);
  EXPECT_GT(page->card(1)->cardScale(), 1.02);
  step(600ms);
  EXPECT_DOUBLE_EQ(page->card(0)->cardScale(), 1.0);
  EXPECT_NEAR(page->card(1)->cardScale(), 1.02, 1e-9);
}

TEST_F(ServersScreenTest, OnlyTheRowsInViewLive) {
  build(393, 852, testing::manyServers(1000));
  auto* page = screen->page(0);
  const auto rows = page->liveRows();
  EXPECT_LE(rows.size(), 14u);
  EXPECT_GE(rows.size(), 8u);
  page->jumpTo(30000);
  const auto later = page->liveRows();
  EXPECT_LE(later.size(), 14u);
  EXPECT_GT(later.front(), 400);
  EXPECT_NEAR(page->contentHeight(), (31 + 13 + 16 + 25 + 13 + 16 + 180) * 1.0 + 1000 * 64.0, 1e-6);
}

TEST_F(ServersScreenTest, RowsFadeOutTowardsTheBottomOfTheTab) {
  build(393, 852, testing::manyServers(40));
  QPalette palette = window->palette();
  palette.setColor(QPalette::Window, Qt::black);
  window->setPalette(palette);
  window->setAutoFillBackground(true);
  const QImage image = window->grab().toImage();
  // The brightest pixel of a band of rows: the rows show in the middle and vanish below 87 %.
  auto brightest = [&](double fromFraction, double toFraction) {
    int best = 0;
    for (int y = static_cast<int>(fromFraction * 852); y < static_cast<int>(toFraction * 852); ++y) {
      for (int x = 30; x < 363; ++x) {
        best = std::max(best, qGray(image.pixel(x, y)));
      }
    }
    return best;
  };
  EXPECT_GT(brightest(0.40, 0.60), 150) << "the names are white";
  EXPECT_LT(brightest(0.80, 0.86), brightest(0.40, 0.60));
  EXPECT_EQ(brightest(0.875, 1.0), 0) << "nothing below 87 % of the tab";
}

TEST_F(ServersScreenTest, PullToRefreshByMouseDrag) {
  build(393, 852);
  auto* page = screen->page(0);
  // A short pull is not enough.
  drag(page, QPointF(200, 100), QPointF(200, 140));
  EXPECT_TRUE(port->serverEvents.empty());
  drag(page, QPointF(200, 100), QPointF(200, 100 + 2.5 * page->refreshThreshold()));
  ASSERT_EQ(port->serverEvents.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<servers::LoadServers>(port->serverEvents[0]));
  step(300ms);
  EXPECT_DOUBLE_EQ(page->pullDistance(), 0.0) << "the indicator does not wait for the reload";

  // The favourites tab reloads the whole list; an empty list has nothing to pull.
  port->clear();
  screen->selectTab(1);
  drag(screen->page(1), QPointF(200, 100), QPointF(200, 400));
  EXPECT_TRUE(port->serverEvents.empty());
  auto list = searchSet();
  list[0].isFavorite = true;
  port->setServerState(stateOf(list));
  drag(screen->page(1), QPointF(200, 100), QPointF(200, 100 + 2.5 * screen->page(1)->refreshThreshold()));
  ASSERT_EQ(port->serverEvents.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<servers::LoadServers>(port->serverEvents[0]));
}

TEST_F(ServersScreenTest, DragScrollsTheListAndIsNoTap) {
  build(393, 852, testing::manyServers(100));
  auto* page = screen->page(0);
  drag(page, QPointF(200, 500), QPointF(200, 200));
  EXPECT_NEAR(page->scrollOffset(), 300, 1e-6);
  EXPECT_TRUE(port->serverEvents.empty());
  wheel(page, QPoint(0, -120));
  EXPECT_NEAR(page->scrollOffset(), 360, 1e-6);
}

TEST_F(ServersScreenTest, FilterTabsSwitchPagesAndGlide) {
  build(393, 852);
  auto* tabs = static_cast<ServersFilterTabs*>(screen->filterTabs());
  const double w = tabs->width() / 3.0;
  EXPECT_NEAR(tabs->indicatorRect().width(), w, 1e-9);
  click(tabs, tabs->tabRect(2).center());
  EXPECT_EQ(screen->selectedTab(), 2);
  EXPECT_TRUE(screen->page(2)->isVisible());
  EXPECT_FALSE(screen->page(0)->isVisible());
  step(96ms);  // about the middle of 200 ms
  EXPECT_GT(tabs->indicatorRect().width(), 1.2 * w);
  EXPECT_LE(tabs->indicatorRect().right(), tabs->width() + 1e-9) << "clamped inside the bar";
  EXPECT_GE(tabs->indicatorRect().left(), -1e-9);
  step(200ms);
  EXPECT_NEAR(tabs->indicatorRect().width(), w, 1e-9);
  EXPECT_NEAR(tabs->indicatorRect().left(), 2 * w, 1e-9);
  EXPECT_EQ(tabs->labelColour(2), QColor(Qt::black));
  EXPECT_EQ(tabs->labelColour(0), QColor::fromRgba(0xFFC1C1C1));
}

// A pick switches the shell above the list to the home tab; outside a shell it only selects.
TEST(ServersScreenPortTest, ShowTabGoesThroughTheShellAbove) {
  QWidget shell;
  auto* list = new QWidget(&shell);
  QWidget outside;
  std::vector<int> taps;
  app::MainShellNavigator::Operations operations;
  operations.onNavTap = [&](int tab) { taps.push_back(tab); };
  view::Provider<app::MainShellNavigator>::value(
      &shell, std::make_shared<app::MainShellNavigator>(operations, std::make_shared<view::ValueNotifier<int>>(0)));

  BlocServersScreenPort port(nullptr, nullptr);
  EXPECT_TRUE(port.showTab(list, app::MainShellNavigator::kHomeTab));
  EXPECT_FALSE(port.showTab(&outside, app::MainShellNavigator::kHomeTab));
  EXPECT_FALSE(port.showTab(nullptr, app::MainShellNavigator::kHomeTab));
  EXPECT_EQ(taps, std::vector<int>{app::MainShellNavigator::kHomeTab});
}

TEST(FilterTabsGeometryTest, IndicatorIsOneTabAtRestAndAQuarterWiderMidway) {
  time::VirtualClock clock;
  anim::FrameScheduler scheduler{&clock};
  ServersFilterTabs tabs(0, {}, nullptr, scheduler);
  tabs.resize(300, 51);
  tabs.setSelectedIndex(1);
  for (int i = 0; i < 6; ++i) {
    clock.advance(16ms);
  }
  clock.advance(4ms);  // 100 ms: sin(pi/2)
  EXPECT_NEAR(tabs.indicatorRect().width(), 125, 0.5);
  // A new selection mid-move starts from where the indicator is.
  const double position = tabs.position();
  tabs.setSelectedIndex(0);
  EXPECT_NEAR(tabs.position(), position, 1e-9);
}

// Desktop.

class ServersDesktopTest : public ServersScreenTest {
 protected:
  void SetUp() override {}
  void buildDesktop(std::vector<servers::Server> list = testing::manyServers(30),
                    std::optional<servers::Server> selected = {}) {
    build(1440, 900, std::move(list), std::move(selected));
    ASSERT_TRUE(screen->isDesktopBranch());
  }
};

TEST_F(ServersDesktopTest, WheelCollapsesFirstAndExpandsLast) {
  buildDesktop();
  auto* grid = screen->scrollController(0);
  ASSERT_TRUE(grid->isAttached());
  // Three notches of 60 collapse the 161 header, the grid stays.
  for (int i = 0; i < 3; ++i) {
    wheel(screen, QPoint(0, -120));
    EXPECT_DOUBLE_EQ(grid->offset(), 0.0);
  }
  EXPECT_DOUBLE_EQ(screen->collapseOffset(), 161.0);
  EXPECT_NEAR(screen->header()->height(), 110, 1);
  // The next notch scrolls the grid.
  wheel(screen, QPoint(0, -120));
  EXPECT_DOUBLE_EQ(grid->offset(), 60.0);
  // Up: the grid goes back to its top first, then the header opens.
  wheel(screen, QPoint(0, 120));
  EXPECT_DOUBLE_EQ(grid->offset(), 0.0);
  EXPECT_DOUBLE_EQ(screen->collapseOffset(), 161.0);
  wheel(screen, QPoint(0, 0), QPoint(0, 30));  // a touchpad's pixels
  EXPECT_DOUBLE_EQ(screen->collapseOffset(), 131.0);
  // Switching tabs keeps the collapse as it is.
  screen->selectTab(2);
  EXPECT_DOUBLE_EQ(screen->collapseOffset(), 131.0);
}

// A header the wheel or the touchpad leaves between its ends runs to the nearer one once the
// input has been still for 150 ms, on the header's ease-in-out curve, over 300 ms.
TEST_F(ServersDesktopTest, AHalfCollapsedHeaderSettlesToTheNearerEnd) {
  struct Case {
    const char* name;
    double start;  // where the header stands before the input
    QPoint angle;
    QPoint pixels;
    double end;
  };
  const Case cases[] = {
      {"one notch down from open", 0, {0, -120}, {}, 0},
      {"a touchpad past the middle", 0, {}, {0, -100}, 161},
      {"a touchpad a little up from collapsed", 161, {}, {0, 30}, 161},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A few cards: each step of the header lays the grid out again.
    buildDesktop(testing::manyServers(6));
    screen->applyWheel(c.start);
    step(400ms);
    ASSERT_DOUBLE_EQ(screen->collapseOffset(), c.start);
    wheel(screen, c.angle, c.pixels);
    const double left = screen->collapseOffset();
    ASSERT_GT(left, 0);
    ASSERT_LT(left, 161);
    // Still moving: every event restarts the wait.
    clock.advance(140ms);
    EXPECT_FALSE(screen->isSettling());
    wheel(screen, {}, {0, 0});
    clock.advance(140ms);
    EXPECT_FALSE(screen->isSettling());
    EXPECT_DOUBLE_EQ(screen->collapseOffset(), left);
    clock.advance(10ms);
    ASSERT_TRUE(screen->isSettling());
    // Slow at first (ease-in-out, not linear), half way at half the time, always towards the end.
    double last = left;
    std::vector<double> seen;
    for (int frame = 0; frame < 19; ++frame) {
      clock.advance(16ms);
      seen.push_back(screen->collapseOffset());
      EXPECT_GE((seen.back() - last) * (c.end - left), 0.0);
      last = seen.back();
    }
    const double way = std::abs(c.end - left);
    EXPECT_LT(std::abs(seen[3] - left), 0.13 * way) << "64 ms in";
    EXPECT_NEAR(seen[8], (left + c.end) / 2, 0.1 * way) << "144 ms in";
    step(100ms);
    EXPECT_FALSE(screen->isSettling());
    EXPECT_DOUBLE_EQ(screen->collapseOffset(), c.end);
    EXPECT_NEAR(screen->header()->height(), c.end > 0 ? 110 : 271, 1);
    EXPECT_DOUBLE_EQ(screen->scrollController(0)->offset(), 0.0) << "the grid stays";
  }
}

// A wheel during the settle takes over where the header stands; an end stays as it is.
TEST_F(ServersDesktopTest, TheWheelTakesOverFromASettleAndEndsStayPut) {
  buildDesktop();
  wheel(screen, {0, -120});
  step(250ms);
  ASSERT_TRUE(screen->isSettling());
  const double during = screen->collapseOffset();
  ASSERT_LT(during, 60);
  wheel(screen, {}, {0, -100});
  EXPECT_FALSE(screen->isSettling());
  EXPECT_DOUBLE_EQ(screen->collapseOffset(), during + 100);
  step(600ms);
  EXPECT_DOUBLE_EQ(screen->collapseOffset(), 161.0);
  // At an end nothing runs.
  wheel(screen, {}, {0, -30});
  step(600ms);
  EXPECT_DOUBLE_EQ(screen->collapseOffset(), 161.0);
  EXPECT_FALSE(screen->isSettling());
  EXPECT_DOUBLE_EQ(screen->scrollController(0)->offset(), 30.0);
}

TEST_F(ServersDesktopTest, TheGridDoesNotAlsoTakeTheWheel) {
  buildDesktop();
  screen->applyWheel(161);
  auto* grid = screen->scrollController(0);
  // A notch over the grid reaches the screen once: 60, not 120.
  wheel(screen->grid(), QPoint(0, -120));
  EXPECT_DOUBLE_EQ(grid->offset(), 60.0);
  // A wheel over the header reaches the mapping as well.
  wheel(screen->header(), QPoint(0, -120));
  EXPECT_DOUBLE_EQ(grid->offset(), 120.0);
}

TEST_F(ServersDesktopTest, CardButtonAndBodyEvents) {
  const auto list = testing::manyServers(6);
  buildDesktop(list, list[0]);
  auto* grid = screen->grid();
  // Connecting to A: A's button offers disconnect, B's connect.
  port->setVpnState(vpn::VpnConnecting{list[0], {}});
  step(400ms);
  EXPECT_TRUE(grid->card(list[0].id)->isConnected());
  EXPECT_EQ(grid->card(list[0].id)->button().label(), QStringLiteral("v2.button.disconnect"));
  EXPECT_EQ(grid->card(list[1].id)->button().label(), QStringLiteral("v2.button.connect"));
  port->clear();
  click(grid, grid->buttonRect(1).center());
  ASSERT_EQ(port->serverEvents.size(), 1u);
  EXPECT_EQ(std::get<servers::SelectServer>(port->serverEvents[0]).server, list[1]);
  ASSERT_EQ(port->vpnEvents.size(), 1u);
  EXPECT_EQ(std::get<vpn::ConnectVpn>(port->vpnEvents[0]), (vpn::ConnectVpn{list[1], port->code, false}));
  EXPECT_TRUE(port->tabs.empty()) << "a desktop card never changes tab";

  port->clear();
  click(grid, grid->buttonRect(0).center());
  EXPECT_TRUE(port->serverEvents.empty());
  ASSERT_EQ(port->vpnEvents.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<vpn::DisconnectVpn>(port->vpnEvents[0]));

  // The body only selects; the star only toggles.
  port->clear();
  click(grid, grid->cardRect(2).topLeft() + QPointF(20, 20));
  ASSERT_EQ(port->serverEvents.size(), 1u);
  EXPECT_EQ(std::get<servers::SelectServer>(port->serverEvents[0]).server, list[2]);
  EXPECT_TRUE(port->vpnEvents.empty());
  port->clear();
  click(grid, grid->starRect(2).center());
  ASSERT_EQ(port->serverEvents.size(), 1u);
  EXPECT_EQ(std::get<servers::ToggleFavorite>(port->serverEvents[0]).serverId, list[2].id);

  // Selecting B while connected to A: A offers connect, B disconnect.
  port->setVpnState(testing::connectedTo(list[0]));
  port->setServerState(stateOf(list, list[1]));
  step(400ms);
  EXPECT_EQ(grid->card(list[0].id)->button().label(), QStringLiteral("v2.button.connect"));
  EXPECT_EQ(grid->card(list[1].id)->button().label(), QStringLiteral("v2.button.disconnect"));
}

TEST_F(ServersDesktopTest, PressBounceRestartsAndSendsAgain) {
  const auto list = testing::manyServers(3);
  buildDesktop(list);
  auto* grid = screen->grid();
  click(grid, grid->buttonRect(0).center());
  step(100ms);
  const double mid = grid->card(list[0].id)->button().pressScale();
  EXPECT_LT(mid, 1.0);
  click(grid, grid->buttonRect(0).center());
  EXPECT_DOUBLE_EQ(grid->card(list[0].id)->button().pressScale(), 1.0);
  EXPECT_EQ(port->vpnEvents.size(), 2u);
}

TEST_F(ServersDesktopTest, GridGeometryAndEmptyStates) {
  buildDesktop(testing::manyServers(4));
  auto* grid = screen->grid();
  const QSizeF cell = grid->cellSize();
  EXPECT_NEAR(cell.width() / cell.height(), 405 / 221.25, 1e-9);
  EXPECT_NEAR(grid->cardRect(1).left() - grid->cardRect(0).right(), 15, 1e-9);
  EXPECT_NEAR(grid->cardRect(0).top(), 16, 1e-9);
  EXPECT_NEAR(grid->cardRect(3).top() - grid->cardRect(0).bottom(), 25, 1e-9);
  EXPECT_NEAR(grid->cardRect(3).left(), 0, 1e-9);
  EXPECT_EQ(grid->emptyState(), QString());
  screen->selectTab(1);
  EXPECT_EQ(grid->emptyState(), QStringLiteral("favourites_empty"));
  screen->selectTab(0);
  screen->setSearchQuery(QStringLiteral("nowhere"));
  EXPECT_EQ(grid->emptyState(), QStringLiteral("no_servers"));
}

TEST_F(ServersDesktopTest, OnlyTheCardsInViewLive) {
  // The rows in view and one more each way.
  buildDesktop(testing::manyServers(1000));
  EXPECT_LE(screen->grid()->liveCards(), 18);
  screen->applyWheel(161 + 20000);
  EXPECT_LE(screen->grid()->liveCards(), 18);
  EXPECT_GT(screen->grid()->liveCards(), 0);
}

// Scrolled through 1,000 servers and back, the grid holds pictures for the rows the view can
// cut and one more each way, no more: the cards that leave hand their pixels to the ones that
// come. Each picture is the card and its shadow, without the transparent room around them.
TEST_F(ServersDesktopTest, ScrollingKeepsPicturesOnlyForTheRowsOnShow) {
  const auto list = testing::manyServers(1000);
  buildDesktop(list);
  auto* grid = screen->grid();
  screen->applyWheel(161);
  grid->repaint();
  testing::flush();
  const auto* first = grid->card(list[0].id);
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(first->holdsPicture());
  const QImage& picture = first->picture();
  const auto inked = [&](int x0, int y0, int x1, int y1) {
    for (int y = y0; y <= y1; ++y) {
      for (int x = x0; x <= x1; ++x) {
        if (qAlpha(picture.pixel(x, y)) != 0) {
          return true;
        }
      }
    }
    return false;
  };
  const int w = picture.width() - 1, h = picture.height() - 1;
  EXPECT_TRUE(inked(0, 0, w, 0) && inked(0, h, w, h) && inked(0, 0, 0, h) && inked(w, 0, w, h))
      << "no transparent edge kept";

  const double pitch = grid->cardRect(3).top() - grid->cardRect(0).top();
  const int rows = static_cast<int>(std::ceil(grid->height() / pitch)) + 3;
  // Each card's picture, and the runs it is laid by (under a twentieth of a card's picture).
  const qint64 bound = rows * 3 * static_cast<qint64>(picture.sizeInBytes()) * 21 / 20;
  qint64 highest = 0;
  int highestCards = 0;
  bool madeTheLast = false;
  for (const double notch : {120.0, -120.0}) {
    do {
      screen->applyWheel(notch);
      grid->repaint();
      QCoreApplication::processEvents();
      highest = std::max(highest, grid->cardPictureBytes());
      highestCards = std::max(highestCards, grid->liveCards());
      madeTheLast = madeTheLast || grid->card(list.back().id) != nullptr;
    } while (notch > 0 ? grid->cardRect(grid->count() - 1).bottom() > grid->height()
                       : screen->scrollController(0)->offset() > 0);
  }
  ASSERT_TRUE(madeTheLast);
  EXPECT_NE(grid->card(list[0].id), nullptr) << "back at the top";
  EXPECT_LE(highestCards, rows * 3);
  EXPECT_LE(highest, bound);
  EXPECT_GE(highest, bound / 2) << "the rows ahead are drawn";
}

// A row scrolling in was drawn ahead while idle: its first frame in view only copies it.
// Frames that only repaint the grid (the background beneath moved) draw nothing anew.
TEST_F(ServersDesktopTest, RowsAheadAreDrawnWhileIdleAndRepaintsCopy) {
  const auto list = testing::manyServers(1000);
  buildDesktop(list);
  auto* grid = screen->grid();
  screen->applyWheel(161);
  grid->repaint();
  testing::flush();
  // The first card below the view.
  int below = -1;
  for (int i = 0; i < grid->count() && below < 0; ++i) {
    if (grid->cardRect(i).top() >= grid->height()) {
      below = i;
    }
  }
  ASSERT_GE(below, 0);
  const auto* ahead = grid->card(list[below].id);
  ASSERT_NE(ahead, nullptr) << "the row below the view is made";
  for (int i = 0; i < 10 && ahead->pictureRenders() == 0; ++i) {
    QCoreApplication::processEvents();
  }
  EXPECT_EQ(ahead->pictureRenders(), 1) << "drawn before it is in view";

  // Scroll it into view: it is painted from its picture.
  screen->applyWheel(grid->cardRect(below).bottom() - grid->height() + 1);
  ASSERT_LT(grid->cardRect(below).top(), grid->height());
  ASSERT_EQ(grid->card(list[below].id), ahead);
  grid->repaint();
  EXPECT_EQ(ahead->pictureRenders(), 1);

  // A repaint that the grid did not ask for (the background beneath moved) copies the layer.
  const QImage before = grid->grab().toImage();
  int renders = 0;
  for (int i = 0; i < grid->count(); ++i) {
    if (const auto* c = grid->card(list[i].id)) {
      renders += c->pictureRenders();
    }
  }
  screen->repaint();
  int rendersAfter = 0;
  for (int i = 0; i < grid->count(); ++i) {
    if (const auto* c = grid->card(list[i].id)) {
      rendersAfter += c->pictureRenders();
    }
  }
  EXPECT_EQ(rendersAfter, renders);
  EXPECT_EQ(grid->grab().toImage(), before);
}

TEST_F(ServersDesktopTest, HeaderConnectsTheSelectedServerOnly) {
  const auto list = testing::manyServers(3);
  buildDesktop(list);
  EXPECT_EQ(screen->header()->button(), nullptr) << "no server selected: no button";
  port->setServerState(stateOf(list, list[2]));
  ASSERT_NE(screen->header()->button(), nullptr);
  click(screen->header()->button(), screen->header()->button()->rect().center());
  ASSERT_EQ(port->vpnEvents.size(), 1u);
  EXPECT_EQ(std::get<vpn::ConnectVpn>(port->vpnEvents[0]), (vpn::ConnectVpn{list[2], port->code, false}));
  port->setVpnState(testing::connectedTo(list[2]));
  port->clear();
  click(screen->header()->button(), screen->header()->button()->rect().center());
  ASSERT_EQ(port->vpnEvents.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<vpn::DisconnectVpn>(port->vpnEvents[0]));
}

// A tab offstage keeps none of its pictures (cards, grid layer, header); shown again it draws
// them anew, the same.
TEST_F(ServersScreenTest, HiddenItKeepsNoPicturesAndShownAgainDrawsTheSame) {
  const auto list = testing::manyServers(1000);
  for (const QSize size : {QSize(1440, 900), QSize(393, 852)}) {
    SCOPED_TRACE(size.width());
    build(size.width(), size.height(), list, list[1]);
    if (screen->isDesktopBranch()) {
      // Far down and back: the cards that left lend their pictures to the ones made.
      screen->applyWheel(20000);
      step(1s);
      screen->grid()->repaint();
      screen->applyWheel(-20000);
      step(1s);
      screen->grid()->repaint();
      ASSERT_GT(screen->grid()->cardPictureBytes(), 0);
    }
    // The search field's caret blinks on a real timer, and showing the tab again restarts it:
    // kept out of the picture, which is about the kept ones.
    screen->searchField()->lineEdit()->setFocusPolicy(Qt::NoFocus);
    screen->searchField()->lineEdit()->clearFocus();
    const QImage before = screen->grab().toImage();
    EXPECT_GT(paint::PictureCacheBase::allBytesFor(screen), 0);

    screen->hide();
    testing::flush();
    EXPECT_EQ(paint::PictureCacheBase::allBytesFor(screen), 0);
    if (screen->isDesktopBranch()) {
      EXPECT_EQ(screen->grid()->cardPictureBytes(), 0);
    }

    screen->show();
    EXPECT_EQ(screen->grab().toImage(), before);
    EXPECT_GT(paint::PictureCacheBase::allBytesFor(screen), 0);
  }
}

}  // namespace
}  // namespace zelk::screens
