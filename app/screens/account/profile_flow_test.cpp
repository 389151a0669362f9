/*
 * Checks the plan pages from their pure layout and motion rules up to whole screens driven through
 * a fake host. The first tests feed fixed numbers to functions; those built on the shared fixture
 * place or push a screen, run the host's clock in steps and then read widget state, render
 * counters or grabbed images. Time moves through the host's run calls, so each wait is chosen
 * against an animation's length. The app lifecycle is one shared instance, so a test that pauses
 * it resumes it before ending. Support links open asynchronously, so those tests wait in real time
 * for a catcher to record them.
 */
#include "app/core/widgets/status/status_action_button.h"
#include "app/screens/account/account_test_support.h"
#include "app/screens/desktop/desktop_premium_tariff_widgets.h"
#include "app/screens/account/premium_card.h"
#include "app/screens/account/premium_screen.h"
#include "app/screens/account/premium_tariff_screen.h"
#include "app/screens/account/profile_flow_screen.h"
#include "app/screens/account/tariff_card.h"
#include "testing/support/task_helpers.h"

#include <gtest/gtest.h>

namespace zelk::screens {
namespace {

using namespace test;
using plans::SubscriptionPlan;
using ui::ResponsiveScale;
using zelk::testing::waitUntil;

// The null check returns from this helper alone: the calling test records the failure and carries
// on. The click goes to the centre of the contents rectangle, which lies inside the button's
// margins, and the flush handles what the tap queued before the caller looks.
void tapButton(ui::StatusActionButton* b) {
  ASSERT_NE(b, nullptr);
  QTest::mouseClick(b, Qt::LeftButton, {}, b->contentsRect().center());
  Host::flush();
}

// Serves widgets that paint their buttons themselves, where there is no child to click. The point
// is in the widget's own coordinates and is rounded to whole pixels.
void tapAt(QWidget* w, QPointF at) {
  QTest::mouseClick(w, Qt::LeftButton, {}, at.toPoint());
  Host::flush();
}

// The first monthly plan wins wherever it stands in the list. Without one the choice is not simply
// the first plan: yearly then weekly gives the weekly 99 RUB, while yearly alone gives its own
// price. An empty list gives an empty text.
TEST(MonthlyPriceTest, Rule) {
  const SubscriptionPlan yearly{"yearly", "Y", "349 RUB", "", "", std::nullopt, true};
  const SubscriptionPlan monthly{"monthly", "M", "250 RUB", "", "", std::nullopt, false};
  const SubscriptionPlan other{"weekly", "W", "99 RUB", "", "", std::nullopt, false};
  const SubscriptionPlan monthly2{"monthly", "M2", "260 RUB", "", "", std::nullopt, false};
  struct Case {
    QList<SubscriptionPlan> plans;
    const char* price;
  };
  const Case cases[] = {
      {{yearly, monthly}, "250 RUB"}, {{yearly}, "349 RUB"},       {{}, ""},
      {{monthly, yearly}, "250 RUB"}, {{yearly, other}, "99 RUB"}, {{monthly, monthly2}, "250 RUB"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(displayedMonthlyPrice(c.plans), QString::fromLatin1(c.price));
  }
}

// At a width of 393 the scale factor is 1, so the expected numbers are the unscaled design
// positions.
TEST(PremiumLayoutTest, PositionsInsetsAndShift) {
  const auto l = PremiumLayout::compute(ResponsiveScale(393, 852), QSizeF(393, 852));
  EXPECT_NEAR(l.shift, 0, 1e-9);
  EXPECT_NEAR(l.logo.top(), 84, 1e-9);
  EXPECT_NEAR(l.logo.left(), 30, 1e-9);
  EXPECT_NEAR(l.card.top(), 102, 1e-9);
  EXPECT_NEAR(l.card.center().x(), 393 / 2.0, 1e-9);
  EXPECT_NEAR(l.title.top(), 407, 1e-9);
  EXPECT_NEAR(l.description.top(), 503, 1e-9);
  EXPECT_NEAR(l.buttonTop, 660, 1e-9);
  EXPECT_NEAR(l.title.left(), 57, 1e-9);
  // The inset moves everything down by one shared shift. Its value equals 50 + 25 + 15.23 * 1.38 +
  // 12 = 108.0174 less the logo's usual top of 84, so 24.0174, and the card and button keep their
  // distance from each other.
  const auto inset = PremiumLayout::compute(ResponsiveScale(393, 852), QSizeF(393, 900), 50);
  EXPECT_NEAR(inset.shift, 24.0174, 1e-4);
  EXPECT_NEAR(inset.card.top(), 102 + 24.0174, 1e-4);
  EXPECT_NEAR(inset.buttonTop, 660 + 24.0174, 1e-4);
  // The title's left inset switches between 379 and 380 wide, not gradually: 37 * 379 / 393 is
  // about 35.7, while one pixel more gives 57 * 380 / 393, about 55.1.
  const double sf379 = std::max(379.0, 350.0) / 393;
  EXPECT_NEAR(PremiumLayout::compute(ResponsiveScale(379, 852), QSizeF(379, 852)).title.left(), 37 * sf379, 1e-9);
  EXPECT_NEAR(PremiumLayout::compute(ResponsiveScale(380, 852), QSizeF(380, 852)).title.left(), 57 * 380 / 393.0, 1e-9);
  const auto tablet = PremiumLayout::compute(ResponsiveScale(834, 1194), QSizeF(834, 1194));
  EXPECT_EQ(tablet.align, Qt::AlignHCenter);
  EXPECT_NEAR(tablet.logo.center().x(), 417, 1e-9);
}

// The rotation's sine starts at phase 1, so at time zero the card is already turned by about
// 0.0084 although its offset is zero. The two arguments are separate phases, one for the floating
// and one for the pulse.
TEST(PremiumCardMotionTest, FloatAndPulse) {
  const auto rest = PremiumCardMotion::at(0, 0);
  EXPECT_NEAR(rest.rotation, 0.01 * std::sin(1.0), 1e-12);
  EXPECT_NEAR(rest.offset.y(), 0, 1e-12);
  EXPECT_NEAR(rest.glowOpacity, 0.5, 1e-12);
  const auto quarter = PremiumCardMotion::at(0.25, 0.25);
  EXPECT_NEAR(quarter.offset.y(), 4, 1e-12);
  EXPECT_NEAR(quarter.glowOpacity, 0.65, 1e-12);
  EXPECT_NEAR(quarter.crownScale, 1.03, 1e-12);
}

TEST(TariffWaveTest, WindowsAndPeak) {
  EXPECT_NEAR(tariffWaveScale(0, 0.225), 1.1, 1e-12);
  EXPECT_NEAR(tariffWaveScale(0, 0.46), 1.0, 1e-12);
  EXPECT_NEAR(tariffWaveScale(1, 0.0611 - 0.001), 1.0, 1e-12);
  EXPECT_GT(tariffWaveScale(1, 0.07), 1.0);
  EXPECT_NEAR(tariffWaveScale(7, 0.4278 - 0.001), 1.0, 1e-12);
  EXPECT_NEAR(tariffWaveScale(7, 0.55 * 7 / 9 + 0.225), 1.1, 1e-12);
}

// Both insets change at 380. At 380 the subtitle gets 380 - 80 * 380 / 393, about 302.6; at 379 it
// gets 379 - 57 * 379 / 393, about 324.0, so the narrower window has the wider text. The title
// gives up the left inset but not the right one. Tablets have no insets and centre the text over
// the full width.
TEST(PremiumTariffLayoutTest, Insets) {
  const auto wide = PremiumTariffLayout::compute(ResponsiveScale(380, 852), 380);
  const double sf = 380 / 393.0;
  EXPECT_NEAR(wide.left, 50 * sf, 1e-9);
  EXPECT_NEAR(wide.subtitleWidth, 380 - 50 * sf - 30 * sf, 1e-9);
  EXPECT_NEAR(wide.top, 83 * sf, 1e-9);
  const auto narrow = PremiumTariffLayout::compute(ResponsiveScale(379, 852), 379);
  const double sfn = 379 / 393.0;
  EXPECT_NEAR(narrow.left, 37 * sfn, 1e-9);
  EXPECT_NEAR(narrow.titleWidth, 379 - 37 * sfn, 1e-9);
  EXPECT_NEAR(narrow.subtitleWidth, 379 - 37 * sfn - 20 * sfn, 1e-9);
  const auto tablet = PremiumTariffLayout::compute(ResponsiveScale(834, 1194), 834);
  EXPECT_NEAR(tablet.left, 0, 1e-9);
  EXPECT_NEAR(tablet.subtitleWidth, 834, 1e-9);
  EXPECT_EQ(tablet.align, Qt::AlignHCenter);
}

// The area is 80 narrower than the window, and the 840 wide card is centred in the area: (1360 -
// 840) / 2 = 260.
TEST(DesktopTariffLayoutTest, PositionsFollowTheHeight) {
  const auto l = DesktopTariffLayout::compute(ResponsiveScale(1440, 900), QSizeF(1360, 900));
  EXPECT_NEAR(l.titleTop, 132, 1e-9);
  EXPECT_NEAR(l.card.left(), 260, 1e-9);
  EXPECT_NEAR(l.card.right(), 1100, 1e-9);
  EXPECT_NEAR(l.card.top(), 214, 1e-9);
  EXPECT_NEAR(l.card.bottom(), 524, 1e-9);
  EXPECT_NEAR(l.header.y(), 619, 1e-9);
  EXPECT_NEAR(l.info.top(), 619, 1e-9);
  EXPECT_NEAR(l.info.right(), 1360 - 130, 1e-9);
  EXPECT_NEAR(l.rows[0], 694, 1e-9);
  EXPECT_NEAR(l.rows[1], 734.25, 1e-9);
  EXPECT_NEAR(l.rows[2], 774.5, 1e-9);
  // Doubling the height doubles the vertical positions, such as 132 to 264 and 774.5 to 1549,
  // while the card's left edge stays at 260. Heights therefore stretch the page downwards without
  // widening it.
  const auto tall = DesktopTariffLayout::compute(ResponsiveScale(1440, 1800), QSizeF(1360, 1800));
  EXPECT_NEAR(tall.titleTop, 264, 1e-9);
  EXPECT_NEAR(tall.card.top(), 428, 1e-9);
  EXPECT_NEAR(tall.card.left(), 260, 1e-9);
  EXPECT_NEAR(tall.rows[2], 1549, 1e-9);
  EXPECT_NEAR(tall.columns[2], 924, 1e-9);
}

// Each test gets a fresh fixture and so its own host. The eight features are put in the repository
// before a test builds its first screen, and the feature counts checked below rest on that number.
class ProfileTest : public ::testing::Test {
 protected:
  void SetUp() override { host.repository->features = eight(); }
  static QStringList eight() {
    QStringList f;
    for (int i = 1; i <= 8; ++i) {
      f << QStringLiteral("Feature %1").arg(i);
    }
    return f;
  }
  Host host;
};

TEST_F(ProfileTest, PremiumCardLoopsOnlyOnTheProfileTab) {
  ShellStandIn shell(host.base, app::MainShellNavigator::kProfileTab);
  auto* screen = new PremiumScreen({}, false, host.base, host.scheduler);
  screen->setGeometry(host.base->rect());
  screen->show();
  host.run(100ms);
  auto* card = screen->card();
  EXPECT_EQ(card->price(), QStringLiteral("250 RUB"));
  EXPECT_TRUE(card->floatController().isAnimating());
  EXPECT_TRUE(card->innerController().isAnimating());
  shell.navigator->onNavTap(0);
  host.run(50ms);
  EXPECT_FALSE(card->floatController().isAnimating());
  EXPECT_FALSE(card->innerController().isAnimating());
  // Stopping must keep the value rather than reset it, so the card does not jump when its tab is
  // left. Exact equality is right here: a resting controller does no arithmetic on its value.
  const double kept = card->floatController().value();
  host.run(500ms);
  EXPECT_EQ(card->floatController().value(), kept);
  shell.navigator->onNavTap(3);
  host.run(50ms);
  EXPECT_TRUE(card->floatController().isAnimating());
  // Paused, they rest wherever the tab is.
  anim::AppLifecycle::instance().setState(anim::AppLifecycleState::Paused);
  host.run(50ms);
  EXPECT_FALSE(card->innerController().isAnimating());
  anim::AppLifecycle::instance().setState(anim::AppLifecycleState::Resumed);
  host.run(50ms);
  EXPECT_TRUE(card->innerController().isAnimating());
}

// The card is composed through a layer and turned; the button's shadows and glass are blurs.
// Frames where only the background beneath moved copy their pictures; the card's own motion
// and a new price draw it again, the button not.
TEST_F(ProfileTest, PremiumPageKeepsItsPicturesWhileOnlyTheBackgroundMoves) {
  auto* screen = new PremiumScreen({}, false, nullptr, host.scheduler);
  auto* backdrop = host.showOverBackdrop(screen);
  host.run(100ms);
  auto* card = screen->card();
  auto* button = screen->findChild<ui::StatusActionButton*>(QStringLiteral("premium_continue_button"));
  // The counts are read after this first frame, so the initial drawing is already in them and a
  // later increase means a real redraw.
  const QImage first = backdrop->moveTo(0);
  const int cardRenders = card->pictureRenders();
  const int buttonRenders = button->pictureRenders();
  EXPECT_GE(cardRenders, 1);
  EXPECT_GE(buttonRenders, 1);
  QImage moved;
  for (int shift = 1; shift <= 4; ++shift) {
    moved = backdrop->moveTo(shift * 50);
  }
  EXPECT_EQ(card->pictureRenders(), cardRenders);
  EXPECT_EQ(button->pictureRenders(), buttonRenders);
  // Proves that the background really moved, without which unchanged counters would say nothing.
  EXPECT_NE(moved.pixel(5, 5), first.pixel(5, 5));
  // Over the first background again, the copies show what the first frame drew.
  EXPECT_EQ(backdrop->moveTo(0), first);

  host.run(200ms);  // the card floats on
  (void)backdrop->moveTo(0);
  EXPECT_GT(card->pictureRenders(), cardRenders);
  EXPECT_EQ(button->pictureRenders(), buttonRenders);
  // Paused, the card rests and its picture serves every frame.
  anim::AppLifecycle::instance().setState(anim::AppLifecycleState::Paused);
  host.run(50ms);
  (void)backdrop->moveTo(10);
  // Counted after one frame at rest, since the card may have moved between its last drawing and
  // the pause, and that redraw must not be mistaken for a later one.
  const int resting = card->pictureRenders();
  for (int shift = 2; shift <= 4; ++shift) {
    (void)backdrop->moveTo(shift * 50);
  }
  EXPECT_EQ(card->pictureRenders(), resting);
  host.repository->planList = {standardPlans()[0]};
  host.plans()->add(plans::LoadPlans{});
  host.run(50ms);
  (void)backdrop->moveTo(0);
  EXPECT_EQ(card->price(), QStringLiteral("349 RUB"));
  // Exactly one more: the card is still paused, so the new price is the sole reason to draw. With
  // the loops running, the count could not be pinned down.
  EXPECT_EQ(card->pictureRenders(), resting + 1);
  // The lifecycle instance outlives this test, and left paused it would keep the animations of
  // later tests from running.
  anim::AppLifecycle::instance().setState(anim::AppLifecycleState::Resumed);
}

// The tariff column is faded at its edges through one kept picture: frames where only the
// background beneath moved copy it, a new size or scroll draws it whole, and the card's own
// motion draws its area again, to what a whole drawing shows.
TEST_F(ProfileTest, TariffColumnKeepsItsFadedPictureWhileOnlyTheBackgroundMoves) {
  auto* screen = new PremiumTariffScreen({}, false, nullptr, host.scheduler);
  auto* backdrop = host.showOverBackdrop(screen);
  host.run(1200ms);  // the entrance is over
  // The screen hands out its column as a plain widget, so the cast is needed to reach the render
  // counter and the scrolling.
  auto* column = dynamic_cast<TariffColumn*>(screen->column());
  ASSERT_NE(column, nullptr);
  // Paused, the card rests.
  anim::AppLifecycle::instance().setState(anim::AppLifecycleState::Paused);
  host.run(50ms);
  const QImage first = backdrop->moveTo(0);
  const int renders = column->pictureRenders();
  EXPECT_GE(renders, 1);
  QImage moved;
  for (int shift = 1; shift <= 4; ++shift) {
    moved = backdrop->moveTo(shift * 50);
  }
  EXPECT_EQ(column->pictureRenders(), renders);
  EXPECT_NE(moved.pixel(5, 5), first.pixel(5, 5)) << "the faded top shows the background";
  EXPECT_EQ(backdrop->moveTo(0), first);

  // Resizes the backdrop and the screen together and returns the frame at shift 0, so frames from
  // different calls lie over the same background and can be compared pixel by pixel.
  auto resize = [&](int height) {
    backdrop->resize(backdrop->width(), height);
    screen->setGeometry(backdrop->rect());
    host.flush();
    return backdrop->moveTo(0);
  };
  (void)resize(700);
  EXPECT_EQ(column->pictureRenders(), renders + 1);
  // Scrolling is clamped, so with less than 40 to scroll the next step would land short and test
  // another offset.
  ASSERT_GT(column->maxScroll(), 40);
  column->scrollTo(40);
  (void)backdrop->moveTo(0);
  EXPECT_EQ(column->pictureRenders(), renders + 2);
  (void)backdrop->moveTo(30);
  EXPECT_EQ(column->pictureRenders(), renders + 2);

  // The glow runs: each of its steps draws the card's area again.
  anim::AppLifecycle::instance().setState(anim::AppLifecycleState::Resumed);
  const int resting = column->pictureRenders();
  for (int i = 0; i < 5; ++i) {
    host.run(50ms);
    (void)backdrop->moveTo(0);
  }
  EXPECT_GE(column->pictureRenders(), resting + 5);
  anim::AppLifecycle::instance().setState(anim::AppLifecycleState::Paused);
  host.run(50ms);
  // This frame was put together by redrawing the card's area over an older picture. Going to 701
  // and back changes the size twice, which forces a whole drawing at 700 to compare it with.
  const QImage kept = backdrop->moveTo(0);
  (void)resize(701);
  const QImage whole = resize(700);
  EXPECT_EQ(kept, whole) << "the card's area drawn alone matches the whole drawing";
  anim::AppLifecycle::instance().setState(anim::AppLifecycleState::Resumed);
}

TEST_F(ProfileTest, PremiumRoutePageOpensTheTariffPageOnceAndItsPriceFollowsThePlans) {
  view::RouteTable routes;
  routes.add(QStringLiteral("/premium-tariff"),
             [this] { return new PremiumTariffScreen({}, true, nullptr, host.scheduler); });
  host.setRoutes(routes);
  auto* premium = new PremiumScreen({}, true, nullptr, host.scheduler);
  host.push(premium);
  host.run(100ms);
  EXPECT_NE(premium->findChild<QWidget*>(QStringLiteral("status_screen_shell")), nullptr);
  auto* button = premium->findChild<ui::StatusActionButton*>(QStringLiteral("premium_continue_button"));
  tapButton(button);
  tapButton(button);  // a double tap opens one page
  host.run(600ms);
  // The host's base page, the premium page and one tariff page. A second page from the double tap
  // would make it 4.
  EXPECT_EQ(host.navigator->depth(), 3);
  EXPECT_EQ(host.top()->objectName(), QStringLiteral("PremiumTariffScreen"));

  // With only the yearly plan, the yearly price; with none, nothing.
  host.repository->planList = {standardPlans()[0]};
  host.plans()->add(plans::LoadPlans{});
  host.run(50ms);
  EXPECT_EQ(premium->card()->price(), QStringLiteral("349 RUB"));
  host.repository->planList = {};
  host.plans()->add(plans::LoadPlans{});
  host.run(50ms);
  EXPECT_EQ(premium->card()->price(), QString());
}

TEST_F(ProfileTest, TariffWaveEveryFifteenSecondsRestingWhilePaused) {
  auto* screen = new PremiumTariffScreen({}, true, nullptr, host.scheduler);
  host.push(screen);
  auto* card = screen->card();
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->features().size(), 8);
  EXPECT_EQ(card->price(), QStringLiteral("250 RUB"));
  // The first wave is due about one second in: none has run at 900 ms, one has at 1100 ms.
  host.run(900ms);
  EXPECT_EQ(card->waveRuns(), 0);
  host.run(200ms);
  EXPECT_EQ(card->waveRuns(), 1);
  host.run(1500ms);
  EXPECT_FALSE(card->wave().isAnimating());
  // By now 900 + 200 + 1500 + 14000 = 16600 ms have passed, just beyond the second wave at about
  // 16000 ms.
  host.run(14000ms);
  EXPECT_EQ(card->waveRuns(), 2);
  // Paused: no wave and no loop.
  anim::AppLifecycle::instance().setState(anim::AppLifecycleState::Paused);
  host.run(100ms);
  EXPECT_FALSE(card->wave().isAnimating());
  EXPECT_FALSE(card->glow().isAnimating());
  EXPECT_FALSE(card->pulse().isAnimating());
  // Long enough for two periods of 15 seconds, so a wave that ignored the pause would show in the
  // count.
  host.run(31000ms);
  EXPECT_EQ(card->waveRuns(), 2);
  anim::AppLifecycle::instance().setState(anim::AppLifecycleState::Resumed);
  host.run(100ms);
  EXPECT_TRUE(card->glow().isAnimating());
  host.run(15000ms);
  // One run, not three: waves that fell due during the pause are not made up for afterwards.
  EXPECT_EQ(card->waveRuns(), 3);
}

TEST_F(ProfileTest, TariffStartButton) {
  LinkCatcher links;
  // As its own page: the default opens the support chat, and the page stays.
  auto* routed = new PremiumTariffScreen({}, true, nullptr, host.scheduler);
  host.push(routed);
  // The card's box includes its entrance rise, which takes part of the 900 ms entrance. Measured
  // earlier, the button would still be moving away from the point tapped.
  host.run(1000ms);
  auto* column = dynamic_cast<TariffColumn*>(routed->column());
  ASSERT_NE(column, nullptr);
  // The column paints the card itself, so the button is no widget but a rectangle placed relative
  // to the card's top left corner.
  const QRectF button = routed->card()->buttonRect(column->cardBox().topLeft());
  tapAt(column, button.center());
  tapAt(column, button.center());
  ASSERT_TRUE(waitUntil([&] { return !links.opened.isEmpty(); }));
  // The condition never holds, so this waits the full 100 ms and gives a wrongly opened second
  // chat time to arrive before the count is read.
  waitUntil([] { return false; }, 100ms);
  EXPECT_EQ(links.opened.size(), 1);
  EXPECT_EQ(host.top(), routed);
  EXPECT_TRUE(routed->card()->pressController().isAnimating());

  // With a callback: every tap calls it.
  int calls = 0;
  auto* embedded = new PremiumTariffScreen([&] { ++calls; }, false, nullptr, host.scheduler);
  host.push(embedded);
  host.run(1000ms);
  auto* c2 = dynamic_cast<TariffColumn*>(embedded->column());
  const QRectF b2 = embedded->card()->buttonRect(c2->cardBox().topLeft());
  tapAt(c2, b2.center());
  tapAt(c2, b2.center());
  // The same double tap that opened one chat above calls the callback twice, so repeated taps are
  // held back on the way to the chat and not by the button. A callback has to cope with repeats
  // itself.
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(embedded->shell(), nullptr);
}

TEST_F(ProfileTest, TariffPageOnDesktopsIsTheDesktopViewWithoutFrame) {
  auto* screen = new PremiumTariffScreen({}, true, nullptr, host.scheduler);
  // 1370 is the last width with the column and 1371 the first with the desktop view. The page must
  // swap its contents in place, so the old column is gone and the frame with it.
  host.resize({1370, 900});
  host.push(screen);
  host.run(100ms);
  EXPECT_EQ(screen->desktop(), nullptr);
  EXPECT_NE(screen->column(), nullptr);
  host.resize({1371, 900});
  EXPECT_NE(screen->desktop(), nullptr);
  EXPECT_EQ(screen->shell(), nullptr);
  EXPECT_EQ(screen->column(), nullptr);
}

TEST_F(ProfileTest, DesktopTariffSubscribeOpensTheSupportChatAndClaimsNothing) {
  LinkCatcher links;
  host.resize(kDesktop);
  auto* view = new DesktopPremiumTariffLayout(nullptr, host.scheduler);
  host.push(view);
  host.run(100ms);
  EXPECT_EQ(view->price(), QStringLiteral("250 RUB"));
  EXPECT_EQ(view->features().size(), 8);
  auto* button = view->button();
  // The layout works in fractions while a widget needs whole pixels, so its corner is compared
  // after rounding the rectangle outwards.
  EXPECT_EQ(button->geometry().topLeft(), view->currentLayout().button.toAlignedRect().topLeft());
  QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
  QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
  ASSERT_TRUE(waitUntil([&] { return !links.opened.isEmpty(); }));
  waitUntil([] { return false; }, 100ms);
  EXPECT_EQ(links.opened.size(), 1);
  // Opening the chat is no purchase: the view must go on showing the offer and its subscribe
  // label.
  EXPECT_FALSE(view->isActive());
  EXPECT_EQ(button->label(), i18n::tr(QStringLiteral("v2.premium_tariff.card_subscribe")));
  // The active view's renew button returns to the offer.
  view->setActive(true);
  EXPECT_EQ(button->label(), i18n::tr(QStringLiteral("v2.premium_tariff.card_renew")));
  QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
  EXPECT_FALSE(view->isActive());
  // Still one link, so renewing went back to the offer without opening the chat again.
  EXPECT_EQ(links.opened.size(), 1);
}

// The desktop view is drawn once and then copied: each change of what it shows must draw it anew.
TEST_F(ProfileTest, DesktopTariffPictureFollowsItsContent) {
  host.resize(kDesktop);
  auto* view = new DesktopPremiumTariffLayout(nullptr, host.scheduler);
  host.push(view);
  host.run(100ms);
  const QImage offer = grab(view);
  // A second grab without a change must match exactly, otherwise the inequalities below could come
  // from unsteady drawing.
  EXPECT_EQ(grab(view), offer);
  view->setActive(true);
  const QImage active = grab(view);
  EXPECT_NE(active, offer);
  view->setActive(false);
  EXPECT_EQ(grab(view), offer);
  host.repository->planList = {standardPlans()[0]};
  host.plans()->add(plans::LoadPlans{});
  host.run(50ms);
  ASSERT_EQ(view->price(), QStringLiteral("349 RUB"));
  EXPECT_NE(grab(view), offer);
  host.resize({1600, 1000});
  view->resize(1600, 1000);
  // A grab is measured in device pixels: at a ratio of 2 the image is 3200 x 2000.
  EXPECT_EQ(grab(view).size(), QSize(1600, 1000) * view->devicePixelRatioF());
}

// The button keeps its label laid out between frames: a new label, or a new size, is laid out
// anew and drawn as a button made with it draws.
TEST_F(ProfileTest, DesktopTariffButtonDrawsItsLabelAnewWhenItChanges) {
  host.resize(kDesktop);
  auto* view = new DesktopPremiumTariffLayout(nullptr, host.scheduler);
  host.push(view);
  host.run(100ms);
  auto* button = view->button();
  const QImage first = grab(button);
  EXPECT_EQ(grab(button), first);
  const QString renew = i18n::tr(QStringLiteral("v2.premium_tariff.card_renew"));
  // If both texts were the same in the current language, the comparison of the pictures below
  // would prove nothing.
  ASSERT_NE(renew, button->label());
  // The reference: a button that had the renew label from the start and therefore holds no older
  // layout. It shares parent and geometry with the tested one so that the label is the one thing
  // that differed.
  auto* fresh = new DesktopCtaButton(renew, {}, view, host.scheduler);
  fresh->setGeometry(button->geometry());
  button->setLabel(renew);
  const QImage renewed = grab(button);
  EXPECT_NE(renewed, first);
  EXPECT_EQ(renewed, grab(fresh));
  const QRect wider = button->geometry().adjusted(0, 0, 40, 0);
  button->setGeometry(wider);
  fresh->setGeometry(wider);
  EXPECT_EQ(grab(button), grab(fresh));
}

TEST_F(ProfileTest, DesktopGridShowsAtMostNineFeatures) {
  QStringList twelve;
  for (int i = 1; i <= 12; ++i) {
    twelve << QStringLiteral("F%1").arg(i);
  }
  host.repository->features = twelve;
  host.resize(kDesktop);
  auto* view = new DesktopPremiumTariffLayout(nullptr, host.scheduler);
  host.push(view);
  host.run(100ms);
  const QImage image = grab(view);
  const auto l = view->currentLayout();
  // Looks for gold by how far red exceeds blue, which is near zero for greys and white. It takes
  // the best of 17 pixels in a vertical line, since the mark's strokes need not cross the exact
  // middle.
  auto goldAt = [&](int row, int column) {
    const QPointF at = l.cell(row, column) + QPointF(9 * l.sf, 12 * l.sf);
    int best = 0;
    for (int dy = -8; dy <= 8; ++dy) {
      const QRgb p = image.pixel(at.toPoint() + QPoint(0, dy));
      best = std::max(best, qRed(p) - qBlue(p));
    }
    return best > 60;
  };
  for (int i = 0; i < 9; ++i) {
    // Cells fill row by row: i = 5 is row 1, column 2.
    EXPECT_TRUE(goldAt(i / 3, i % 3)) << i;
  }
  // No fourth row.
  const QPointF below = l.cell(2, 0) + QPointF(9 * l.sf, (774.5 - 734.25 + 12) * l.sf);
  EXPECT_LT(qRed(image.pixel(below.toPoint())) - qBlue(image.pixel(below.toPoint())), 40);
}

TEST_F(ProfileTest, FlowStartsAtThePremiumPageUpTo1370AndAtTheTariffViewAbove) {
  host.resize({1370, 900});
  auto* flow = new ProfileFlowScreen(host.base, host.scheduler);
  flow->setGeometry(host.base->rect());
  flow->show();
  host.run(50ms);
  ASSERT_NE(flow->current(), nullptr);
  EXPECT_EQ(flow->current()->objectName(), QStringLiteral("PremiumScreen"));
  host.resize({1371, 900});
  // The flow is a plain child of the base and is resized by hand. Its resize handler rebuilds the
  // page because the flow is visible and the window has crossed into desktop width.
  flow->setGeometry(host.base->rect());
  host.run(50ms);
  EXPECT_EQ(flow->current()->objectName(), QStringLiteral("PremiumTariffScreen"));
  EXPECT_NE(dynamic_cast<PremiumTariffScreen*>(flow->current())->desktop(), nullptr);
  // The step number did not change although the page did: step 0 means the premium page on phones
  // and the tariff page on desktops.
  EXPECT_EQ(flow->step(), 0);
}

TEST_F(ProfileTest, PhoneFlowContinueShowsTheTariffPageWhoseStartOpensTheChat) {
  LinkCatcher links;
  auto* flow = new ProfileFlowScreen(host.base, host.scheduler);
  flow->setGeometry(host.base->rect());
  flow->show();
  host.run(50ms);
  tapButton(flow->current()->findChild<ui::StatusActionButton*>(QStringLiteral("premium_continue_button")));
  host.run(50ms);
  EXPECT_EQ(flow->step(), 1);
  auto* tariff = dynamic_cast<PremiumTariffScreen*>(flow->current());
  ASSERT_NE(tariff, nullptr);
  EXPECT_EQ(tariff->shell(), nullptr);
  // Lets the tariff page's entrance finish, so the card's box no longer moves between measuring
  // and tapping.
  host.run(1000ms);
  auto* column = dynamic_cast<TariffColumn*>(tariff->column());
  tapAt(column, tariff->card()->buttonRect(column->cardBox().topLeft()).center());
  tapAt(column, tariff->card()->buttonRect(column->cardBox().topLeft()).center());
  ASSERT_TRUE(waitUntil([&] { return !links.opened.isEmpty(); }));
  waitUntil([] { return false; }, 100ms);
  EXPECT_EQ(links.opened.size(), 1);
  EXPECT_EQ(flow->step(), 1);
  // The same object as before the taps: opening the chat neither advances the flow nor rebuilds
  // its page.
  EXPECT_EQ(flow->current(), tariff);
}

TEST_F(ProfileTest, Pictures) {
  for (const auto& size : ui::testing::kPictureCases) {
    // Set before the pages are built, so their texts come out in this case's language, and
    // restored at the end of each round.
    const ui::testing::ScopedLocale language{QString::fromLatin1(size.locale)};
    host.resize(size.size);
    auto* premium = new PremiumScreen({}, true, nullptr, host.scheduler);
    host.push(premium);
    host.run(1000ms);
    ui::testing::saveReference(grab(premium), QStringLiteral("premium_%1").arg(size.name));
    auto* tariff = new PremiumTariffScreen({}, true, nullptr, host.scheduler);
    host.push(tariff);
    host.run(1200ms);
    ui::testing::saveReference(grab(tariff), QStringLiteral("premium_tariff_%1").arg(size.name));
    // Null below desktop width, so the active view is pictured for the desktop sizes alone.
    if (tariff->desktop()) {
      tariff->desktop()->setActive(true);
      host.flush();
      ui::testing::saveReference(grab(tariff), QStringLiteral("premium_tariff_active_%1").arg(size.name));
    }
    // The pages leave in reverse order, the top one first, and each wait lets the closing
    // transition end, so the next size starts from the bare host.
    view::Navigator::popPageOf(tariff);
    host.run(600ms);
    view::Navigator::popPageOf(premium);
    host.run(600ms);
  }
}

}  // namespace
}  // namespace zelk::screens
