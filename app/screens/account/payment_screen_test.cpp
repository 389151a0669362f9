/*
 * Pins down the payment page from its parts up to the whole: first the pure functions for layout,
 * knob look, card look and glare, then a live page driven through a fixture. The live tests
 * advance the animations by hand with host.run, so each expectation belongs to a chosen moment of
 * a run instead of real time; only the wait for the support link uses the real clock. Taps are
 * sent as mouse clicks to child widgets found by object name, so renaming such an object makes the
 * lookup return null. Results are read back from the controllers, the looks, the render counters
 * or a grabbed image.
 */
#include "app/screens/account/payment_screen.h"

#include "app/core/widgets/status/status_action_button.h"
#include "app/core/widgets/status/status_screen_shell.h"
#include "app/screens/account/account_test_support.h"
#include "app/screens/account/payment_widgets.h"
#include "testing/support/task_helpers.h"

#include <QGraphicsOpacityEffect>

#include <gtest/gtest.h>

namespace zelk::screens {
namespace {

using namespace test;
using ui::ResponsiveScale;
using zelk::testing::waitUntil;

// A widget without an opacity effect counts as fully opaque. The entrance takes the effect off
// once an element has arrived, so a missing effect means 1.0 here and not an error.
double opacityOf(QWidget* w) {
  auto* e = qobject_cast<QGraphicsOpacityEffect*>(w->graphicsEffect());
  return e ? e->opacity() : 1.0;
}

// The flush after the click lets its consequences settle before the caller reads any state.
void tap(QWidget* w) {
  QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
  Host::flush();
}

// Aims at the middle of the contents rectangle, which leaves out the widget's margins, so the
// click still hits the button's face when those margins are uneven.
void tapButton(ui::StatusActionButton* b) {
  QTest::mouseClick(b, Qt::LeftButton, {}, b->contentsRect().center());
  Host::flush();
}

TEST(PaymentLayoutTest, PositionsOnTheThreeFormFactors) {
  // At 393 by 852 the scale factor and the scale-down are both 1, so the expected numbers are the
  // design constants themselves. The 37 on the left also equals (393 - 319) / 2, the margin of a
  // centred card 319 wide.
  const auto phone = PaymentLayout::compute(ResponsiveScale(393, 852), QSizeF(393, 852));
  EXPECT_DOUBLE_EQ(phone.k, 1);
  EXPECT_NEAR(phone.title.left(), 57, 1e-9);
  EXPECT_NEAR(phone.title.top(), 83, 1e-9);
  EXPECT_NEAR(phone.card.left(), 37, 1e-9);
  EXPECT_NEAR(phone.card.top(), 141, 1e-9);
  EXPECT_NEAR(phone.yearly.topLeft().x(), 37, 1e-9);
  EXPECT_NEAR(phone.yearly.top(), 406, 1e-9);
  EXPECT_NEAR(phone.monthly.top(), 485, 1e-9);
  EXPECT_NEAR(phone.badge.left(), 56, 1e-9);
  EXPECT_NEAR(phone.badge.top(), 395, 1e-9);
  // The badge sits centred on the yearly row's top edge.
  EXPECT_NEAR(phone.badge.center().y(), phone.yearly.top() + 0, 11 + 1e-9);
  EXPECT_NEAR(phone.payTop, 586, 1e-9);
  EXPECT_NEAR(phone.keyTop, 650, 1e-9);

  const ResponsiveScale tabletScale(834, 1194);
  const double sf = tabletScale.scaleFactor();
  const auto tablet = PaymentLayout::compute(tabletScale, QSizeF(834, 1194));
  // On a tablet the title's box starts at the window's edge and the text is centred inside it,
  // instead of starting at the design's left offset.
  EXPECT_NEAR(tablet.title.left(), 0, 1e-9);
  EXPECT_EQ(tablet.titleAlign, Qt::AlignHCenter);
  EXPECT_NEAR(tablet.yearly.center().x(), 417, 1e-9);
  // The first term is the left edge of a centred row 319 units wide, and the badge stands 19 units
  // in from it. The phone gives the same distance: 56 - 37 = 19.
  EXPECT_NEAR(tablet.badge.left(), (834 - 319 * sf) / 2 + 19 * sf, 1e-9);
  EXPECT_NEAR(tablet.card.top(), 141 * sf, 1e-9);

  // A space shorter than the canvas shows all of it, scaled down and anchored at the top.
  const auto shortPhone = PaymentLayout::compute(ResponsiveScale(393, 852), QSizeF(393, 426));
  // 426 / 852 = 0.5, and everything shrinks by that factor: the card's top goes from 141 to 70.5
  // and its width from 319 to 159.5, while its centre stays at half the window's width.
  EXPECT_NEAR(shortPhone.k, 0.5, 1e-9);
  EXPECT_NEAR(shortPhone.card.top(), 70.5, 1e-9);
  EXPECT_NEAR(shortPhone.card.width(), 159.5, 1e-9);
  EXPECT_NEAR(shortPhone.card.center().x(), 393 / 2.0, 1e-9);
}

TEST(PlanRadioKnobTest, ScaleOpacityAndGlowAlongTheRun) {
  struct Case {
    double v;
    bool reversing;
    double scale, opacity, glow;
  };
  // A value of -1 means that this quantity is not checked at that point. The points are the joints
  // of the curves: opacity is full at 0.35, glow peaks at 0.4, and scale turns at 0.55 and 0.75.
  // Both directions must agree at 0 and at 1, so a knob at rest looks the same however it got
  // there.
  const Case cases[] = {
      {0.0, false, 0.0, 0.0, 0.0},  {0.35, false, -1, 1.0, -1},   {0.4, false, -1, 1.0, 1.0},
      {0.55, false, 1.18, 1.0, -1}, {0.75, false, 0.92, 1.0, -1}, {1.0, false, 1.0, 1.0, 0.5},
      {0.0, true, 0.0, 0.0, 0.0},   {1.0, true, 1.0, 1.0, 0.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.v);
    const KnobLook look = PlanRadioOption::knobAt(c.v, c.reversing);
    if (c.scale >= 0) {
      EXPECT_NEAR(look.scale, c.scale, 1e-6);
    }
    EXPECT_NEAR(look.opacity, c.opacity, 1e-6);
    if (c.glow >= 0) {
      EXPECT_NEAR(look.glow, c.glow, 1e-6);
    }
  }
  // Fading out, the dot follows the whole run: half way back it is still faint, not full.
  EXPECT_LT(PlanRadioOption::knobAt(0.5, true).opacity, 0.5);
  // Growing in, the same halfway point is long past the end of the opacity ramp at 0.35, so the
  // dot is already full.
  EXPECT_NEAR(PlanRadioOption::knobAt(0.5, false).opacity, 1.0, 1e-9);
}

TEST(PaymentCardLookTest, TextsOfEachPlan) {
  // The argument is the position of the card's content run: 1 is yearly and 0 is monthly. Text
  // that is faded out also stands displaced, by 12 for the shifts and 8 for the old price's rise,
  // so it moves into place as it appears.
  const auto yearly = PaymentCardLook::at(1);
  EXPECT_NEAR(yearly.oldPriceOpacity, 1, 1e-9);
  EXPECT_NEAR(yearly.oldPriceRise, 0, 1e-9);
  EXPECT_NEAR(yearly.savingsOpacity, 1, 1e-9);
  EXPECT_NEAR(yearly.monthlyOpacity, 0, 1e-9);
  EXPECT_NEAR(yearly.monthlyShift, 12, 1e-9);
  const auto monthly = PaymentCardLook::at(0);
  EXPECT_NEAR(monthly.oldPriceOpacity, 0, 1e-9);
  EXPECT_NEAR(monthly.oldPriceRise, 8, 1e-9);
  EXPECT_NEAR(monthly.savingsShift, 12, 1e-9);
  EXPECT_NEAR(monthly.monthlyOpacity, 1, 1e-9);
  // The glare crosses while the band touches the pill: about 1.13 s to 2.87 s of 4 s.
  for (const auto& [v, shows] : {std::pair{0.28, false}, {0.29, true}, {0.5, true}, {0.71, true}, {0.72, false}}) {
    // The samples lie close on both sides of each edge: 0.28 of 4 s is 1.12 s and 0.29 is 1.16 s,
    // while 0.71 is 2.84 s and 0.72 is 2.88 s.
    EXPECT_EQ(glareShows(v), shows) << v;
  }
}

class PaymentScreenTest : public ::testing::Test {
 protected:
  // Returns a page whose entrance is over, since 800 ms outlasts the 700 ms of kEntrance. A test
  // that looks at the entrance itself has to build the page on its own. By default there is no
  // onContinue, so paying takes the support chat path.
  PaymentScreen* open(std::function<void()> onContinue = {}, bool standalone = true) {
    auto* screen = new PaymentScreen(std::move(onContinue), standalone, nullptr, host.scheduler);
    host.push(screen);
    host.run(800ms);
    return screen;
  }
  Host host;
};

TEST_F(PaymentScreenTest, FirstShowChoosesYearlyAndTheElementsEnterInTurn) {
  // Built by hand because open() would already have run past the frames that matter here.
  auto* screen = new PaymentScreen({}, true, nullptr, host.scheduler);
  host.push(screen);
  auto* yearly = screen->findChild<PlanRadioOption*>(QStringLiteral("payment_yearly_row"));
  auto* monthly = screen->findChild<PlanRadioOption*>(QStringLiteral("payment_monthly_row"));
  auto* key = screen->findChild<ui::StatusActionButton*>(QStringLiteral("payment_activation_key_button"));
  ASSERT_TRUE(yearly && monthly && key);
  EXPECT_EQ(screen->selectedPlan(), PlanType::Yearly);
  EXPECT_TRUE(yearly->isSelected());
  // The chosen row starts at the end of its run, with scale 1 and glow 0.5, before any time has
  // passed: the first choice is shown at rest and not animated.
  EXPECT_NEAR(yearly->knob().scale, 1, 1e-9);
  EXPECT_NEAR(yearly->knob().opacity, 1, 1e-9);
  EXPECT_NEAR(yearly->knob().glow, 0.5, 1e-9);
  EXPECT_NEAR(monthly->knob().opacity, 0, 1e-9);
  EXPECT_NEAR(screen->card()->look().oldPriceOpacity, 1, 1e-9);
  EXPECT_EQ(screen->card()->priceText(), i18n::tr(QStringLiteral("v2.payment.yearly_price")));
  // The rows read the holder's plans.
  host.run(16ms);
  // The key button's interval starts at 0.6 of 700 ms, which is 420 ms, so it is still invisible
  // after one frame.
  EXPECT_NEAR(opacityOf(key), 0, 1e-9);
  host.run(400ms);
  // About 416 ms in, the yearly row is complete, as its interval ends at 0.5 * 700 = 350 ms, while
  // the key button has yet to start.
  EXPECT_GT(opacityOf(yearly), opacityOf(key));
  host.run(160ms);  // 576 ms in: the last button is not yet in place
  EXPECT_LT(opacityOf(key), 1.0);
  // The key button's interval ends at 0.88 * 700 = 616 ms, and this step brings the total to 640
  // ms.
  host.run(64ms);  // past 616 ms
  EXPECT_NEAR(opacityOf(key), 1.0, 1e-9);
  // The effect must be gone and not merely set to 1, or the button would go on being drawn through
  // it.
  EXPECT_EQ(key->graphicsEffect(), nullptr);
  // The glare loops.
  EXPECT_TRUE(screen->glare().isAnimating());
}

TEST_F(PaymentScreenTest, ChoosingAPlan) {
  auto* screen = open();
  auto* yearly = screen->findChild<PlanRadioOption*>(QStringLiteral("payment_yearly_row"));
  auto* monthly = screen->findChild<PlanRadioOption*>(QStringLiteral("payment_monthly_row"));
  tap(monthly);
  EXPECT_EQ(screen->selectedPlan(), PlanType::Monthly);
  // The dip starts above any scale the knob reaches, so the first sample recorded replaces it.
  double peak = 0, dip = 2;
  for (int ms = 0; ms < 460; ms += 16) {
    host.run(16ms, 16ms);
    peak = std::max(peak, monthly->knob().scale);
    // Dips are recorded only after the overshoot has been seen. On its way up from 0 the knob also
    // passes through small scales, and those would otherwise count as the dip.
    if (peak > 1.1) {
      dip = std::min(dip, monthly->knob().scale);
    }
    // From here on at least 224 ms have been run, and the row that lost the choice must have faded
    // out completely while the new one is still settling.
    if (ms >= 208) {
      EXPECT_NEAR(yearly->knob().opacity, 0, 1e-9) << ms;
    }
  }
  // The curve's turning points are 1.18 and 0.92. Samples 16 ms apart can miss the exact extremes,
  // so the bounds leave some room.
  EXPECT_GT(peak, 1.15);
  EXPECT_LT(dip, 0.95);
  EXPECT_NEAR(monthly->knob().scale, 1, 1e-9);
  EXPECT_NEAR(screen->card()->look().monthlyOpacity, 1, 1e-9);
  EXPECT_NEAR(screen->card()->look().savingsOpacity, 0, 1e-9);
  EXPECT_EQ(screen->card()->pillText(), i18n::tr(QStringLiteral("v2.payment.monthly")));
  EXPECT_EQ(screen->card()->priceText(), i18n::tr(QStringLiteral("v2.payment.monthly_price")));

  // A tap on the chosen row changes nothing.
  tap(monthly);
  // Restarting would be visible, because a selection run always begins again from 0 and the dot
  // would vanish and grow anew.
  EXPECT_FALSE(monthly->knobController().isAnimating());
  EXPECT_FALSE(screen->card()->contentController().isAnimating());

  // Yearly again: the card's content runs forwards over 350 ms.
  tap(yearly);
  host.run(300ms);
  // 300 ms is short of the 350 ms run, and the next 64 ms carry it to 364 ms, past its end.
  EXPECT_TRUE(screen->card()->contentController().isAnimating());
  host.run(64ms);
  EXPECT_NEAR(screen->card()->contentController().value(), 1, 1e-9);
}

TEST_F(PaymentScreenTest, MissingPlansLeaveEmptyRowsAndNoBadge) {
  host.repository->planList = {host.repository->planList[1]};  // monthly only
  auto* screen = open();
  auto* yearly = screen->findChild<PlanRadioOption*>(QStringLiteral("payment_yearly_row"));
  tap(yearly);  // a row without a plan can still be chosen
  EXPECT_EQ(screen->selectedPlan(), PlanType::Yearly);
  const auto layout = screen->currentLayout();
  // The point sampled below is the middle of the badge's place. A white badge would give a grey
  // near 255 there, so a value under 200 shows that none was painted.
  const QImage image = grab(screen);
  // No badge: the badge's middle is not white.
  EXPECT_LT(qGray(image.pixel(layout.badge.center().toPoint())), 200);
}

TEST_F(PaymentScreenTest, PayRunsOnContinueOrOpensTheSupportChatOnce) {
  int continued = 0;
  auto* inFlow = open([&] { ++continued; }, false);
  // Inside a flow the page comes without the status shell, which belongs to the standalone form.
  EXPECT_EQ(inFlow->findChild<QWidget*>(QStringLiteral("status_screen_shell")), nullptr);
  tapButton(inFlow->findChild<ui::StatusActionButton*>(QStringLiteral("payment_pay_button")));
  EXPECT_EQ(continued, 1);

  // Must exist before the pay button is tapped, so that the link is recorded in its list.
  LinkCatcher links;
  auto* routed = open();
  const int depth = host.navigator->depth();
  auto* pay = routed->findChild<ui::StatusActionButton*>(QStringLiteral("payment_pay_button"));
  tapButton(pay);
  tapButton(pay);  // a double tap
  // Waits for the opener to finish as well as for the link, so that the count below is taken after
  // the request has ended.
  ASSERT_TRUE(waitUntil([&] { return !links.opened.isEmpty() && !routed->supportLink().isPending(); }));
  // The condition never holds, so this simply lets 100 ms pass, giving a wrongly opened second
  // link time to show up before the count.
  waitUntil([] { return false; }, 100ms);
  EXPECT_EQ(links.opened.size(), 1);
  EXPECT_EQ(links.opened.first().host(), QStringLiteral("t.me"));
  // No page claims a subscription that nobody paid for.
  EXPECT_EQ(host.navigator->depth(), depth);
  EXPECT_EQ(host.top(), routed);
  // The activation key does nothing but play its press.
  auto* key = routed->findChild<ui::StatusActionButton*>(QStringLiteral("payment_activation_key_button"));
  tapButton(key);
  EXPECT_TRUE(key->controller().isAnimating());
  EXPECT_EQ(host.top(), routed);
  EXPECT_EQ(links.opened.size(), 1);
  // A later tap opens it again.
  host.run(1100ms);
  tapButton(pay);
  // The double tap gave one link, so reaching two shows that the earlier request does not block
  // later ones.
  EXPECT_TRUE(waitUntil([&] { return links.opened.size() == 2; }));
}

// The plan card, the rows' knob glows and the buttons' shadows are kept as pictures: frames
// where only the background beneath moved, or the glare alone crossed, copy them; choosing a
// plan draws the card and the rows again, the buttons not; another size draws all again.
TEST_F(PaymentScreenTest, PicturesAreKeptWhileOnlyTheBackgroundMoves) {
  auto* screen = new PaymentScreen({}, false, nullptr, host.scheduler);
  auto* backdrop = host.showOverBackdrop(screen);
  host.run(1200ms);  // the entrance over
  auto* card = dynamic_cast<PaymentCard*>(screen->findChild<QWidget*>(QStringLiteral("payment_card")));
  auto* yearly = screen->findChild<PlanRadioOption*>(QStringLiteral("payment_yearly_row"));
  auto* monthly = screen->findChild<PlanRadioOption*>(QStringLiteral("payment_monthly_row"));
  auto* pay = screen->findChild<ui::StatusActionButton*>(QStringLiteral("payment_pay_button"));
  auto* key = screen->findChild<ui::StatusActionButton*>(QStringLiteral("payment_activation_key_button"));
  ASSERT_TRUE(card && yearly && monthly && pay && key);
  const QImage first = backdrop->moveTo(0);
  const auto renders = [&] {
    // The order matters: the checks below use indexes 0 to 2 for the card and the two rows, and 3
    // and 4 for the buttons.
    return std::vector<int>{card->pictureRenders(), yearly->pictureRenders(), monthly->pictureRenders(),
                            pay->pictureRenders(), key->pictureRenders()};
  };
  const std::vector<int> before = renders();
  // Each picture must have been drawn at least once, or equal counters later on would prove
  // nothing.
  for (int r : before) {
    EXPECT_GE(r, 1);
  }
  QImage moved;
  for (int shift = 1; shift <= 4; ++shift) {
    moved = backdrop->moveTo(shift * 50);
  }
  EXPECT_EQ(renders(), before);
  // Shows that the background really moved; without this the unchanged counters could come from
  // frames that were never different.
  EXPECT_NE(moved.pixel(5, 5), first.pixel(5, 5));
  // The card's panel is opaque: it shows the same over any background.
  const QRect panel = QRect(card->mapTo(backdrop, QPoint(card->width() / 2, card->height() * 3 / 4)), QSize(1, 1))
                          .adjusted(-20, -5, 20, 5);
  // Compares a strip 41 by 11 pixels, centred three quarters of the way down the card.
  EXPECT_EQ(moved.copy(panel), first.copy(panel));

  // The glare crosses the pill over the kept card.
  host.run(2000ms);
  (void)backdrop->moveTo(0);
  EXPECT_EQ(renders(), before);

  tap(monthly);
  host.run(600ms);
  (void)backdrop->moveTo(0);
  const std::vector<int> chosen = renders();
  for (std::size_t i : {0u, 1u, 2u}) {
    EXPECT_GT(chosen[i], before[i]) << i;
  }
  EXPECT_EQ(chosen[3], before[3]);
  EXPECT_EQ(chosen[4], before[4]);

  // The page lies on the backdrop here, so both get their new geometry by hand after the host's
  // size changes.
  host.resize(kTablet);
  backdrop->setGeometry(host.base->rect());
  screen->setGeometry(backdrop->rect());
  host.run(100ms);
  (void)backdrop->moveTo(0);
  const std::vector<int> resized = renders();
  for (std::size_t i = 0; i < resized.size(); ++i) {
    EXPECT_GT(resized[i], chosen[i]) << i;
  }
}

TEST_F(PaymentScreenTest, Pictures) {
  for (const auto& size : ui::testing::kPictureCases) {
    const ui::testing::ScopedLocale language{QString::fromLatin1(size.locale)};
    host.resize(size.size);
    // Opened while the scoped locale is in force, so that the page builds its texts in that
    // language.
    auto* screen = open();
    host.run(1200ms);  // the glare off the pill
    ui::testing::saveReference(grab(screen), QStringLiteral("payment_yearly_%1").arg(size.name));
    tap(screen->findChild<PlanRadioOption*>(QStringLiteral("payment_monthly_row")));
    host.run(600ms);
    ui::testing::saveReference(grab(screen), QStringLiteral("payment_monthly_%1").arg(size.name));
    // Each case removes its page and lets the change play out, so the next size starts with a new
    // page on yearly.
    view::Navigator::popPageOf(screen);
    host.run(600ms);
  }
}

}  // namespace
}  // namespace zelk::screens
