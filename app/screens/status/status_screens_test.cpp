/*
 * Checks the status screens in two ways. The layout tests call the static computeLayout with a
 * design, a window size and an area width, and compare the resulting boxes with expected numbers,
 * so they need no page. The fixture tests push real pages onto a Host, advance its time by hand
 * with run(), click the page's own buttons and then look at the navigator's top page and depth.
 * Both kinds draw on screens(), which pairs each screen's factory with its design, so a new entry
 * there joins the layout, closing and picture loops at once.
 */
#include "app/core/widgets/status/status_action_button.h"
#include "app/core/widgets/status/status_screen_shell.h"
#include "app/screens/account/account_test_support.h"
#include "app/screens/status/connected_success_screen.h"
#include "app/screens/status/desktop_status_button.h"
#include "app/screens/status/error_screen.h"
#include "app/screens/status/payment_declined_screen.h"
#include "app/screens/status/subscription_active_screen.h"
#include "app/screens/status/update_available_screen.h"

#include <QGraphicsOpacityEffect>

#include <gtest/gtest.h>

namespace zelk::screens {
namespace {

using namespace test;
using ui::ResponsiveScale;

// One row of the table the loops run over. look is read from the static design(), so layouts can
// be checked without making the page, while make builds a new page on the given scheduler at each
// call.
struct ScreenCase {
  const char* name;
  std::function<StatusScreenBase*(anim::FrameScheduler&)> make;
  StatusScreenDesign look;
};

// The subscription screen gets an empty callback and standalone set to true, so its button takes
// the navigator path and it has the frame, like the other pages.
std::vector<ScreenCase> screens() {
  return {
      {"connected_success", [](anim::FrameScheduler& s) { return new ConnectedSuccessScreen(nullptr, s); },
       ConnectedSuccessScreen::design()},
      {"error", [](anim::FrameScheduler& s) { return new ErrorScreen(nullptr, s); }, ErrorScreen::design()},
      {"payment_declined", [](anim::FrameScheduler& s) { return new PaymentDeclinedScreen(nullptr, s); },
       PaymentDeclinedScreen::design()},
      {"update_available", [](anim::FrameScheduler& s) { return new UpdateAvailableScreen(nullptr, s); },
       UpdateAvailableScreen::design()},
      {"subscription_active",
       [](anim::FrameScheduler& s) { return new SubscriptionActiveScreen(nullptr, true, nullptr, s); },
       SubscriptionActiveScreen::design()},
  };
}

// The error screen's positions as the design gives them.
TEST(StatusLayoutTest, ErrorScreenPositionsOnPhonesAndTablets) {
  // Expected values are written out as literals here. The table-driven test below compares against
  // the design itself and would not notice a wrong number in it.
  const auto look = ErrorScreen::design();
  const auto phone = StatusScreenBase::computeLayout(look, ResponsiveScale(393, 852), 393);
  EXPECT_NEAR(phone.delta, 0, 1e-9);
  EXPECT_NEAR(phone.icon.top(), 222, 1e-9);
  EXPECT_NEAR(phone.titleTop, 317, 1e-9);
  EXPECT_NEAR(phone.subtitleTop, 343, 1e-9);
  ASSERT_EQ(phone.buttons.size(), 2u);
  EXPECT_NEAR(phone.buttons[0].top(), 431, 1e-9);  // dark
  EXPECT_NEAR(phone.buttons[1].top(), 494, 1e-9);  // white
  EXPECT_NEAR(phone.icon.width(), 96, 1e-9);
  EXPECT_NEAR(phone.icon.center().x(), 393 / 2.0, 1e-9);
  EXPECT_NEAR(phone.buttons[0].width(), 241, 1e-9);

  // On a taller phone the icon's top grows with the square of the height ratio: 222 x (900 / 852)²
  // = 247.72. That is 25.72 more than 222, and the title moves down by the same amount, from 317
  // to 342.72.
  const auto tall = StatusScreenBase::computeLayout(look, ResponsiveScale(393, 900), 393);
  EXPECT_NEAR(tall.icon.top(), 247.72, 0.01);
  EXPECT_NEAR(tall.delta, 25.72, 0.01);
  EXPECT_NEAR(tall.titleTop, 342.72, 0.01);

  // Tablets take their tops from their own column of the design, while sizes grow by 1.8: the icon
  // from 96 to 172.8, the button from 241 to 433.8. Scaling the phone top instead would give
  // 399.6, not 204.
  const auto tablet = StatusScreenBase::computeLayout(look, ResponsiveScale(834, 1194), 834);
  EXPECT_TRUE(tablet.tablet);
  EXPECT_NEAR(tablet.icon.top(), 204, 1e-9);
  EXPECT_NEAR(tablet.titleTop, 375, 1e-9);
  EXPECT_NEAR(tablet.delta, 0, 1e-9);
  EXPECT_NEAR(tablet.icon.width(), 96 * 1.8, 1e-9);
  EXPECT_NEAR(tablet.buttons[0].width(), 433.8, 1e-9);
}

// Every screen puts every element at the table's phone value on a 393 x 852 phone and at the
// tablet value on a 1194-high tablet.
TEST(StatusLayoutTest, EveryScreenAtThePhoneAndTabletValues) {
  // Widths 393 and 834 with heights 852 and 1194 are the sizes at which nothing is stretched, so
  // each top must equal its table value to within rounding error.
  for (const auto& c : screens()) {
    SCOPED_TRACE(c.name);
    const auto phone = StatusScreenBase::computeLayout(c.look, ResponsiveScale(393, 852), 393);
    const auto tablet = StatusScreenBase::computeLayout(c.look, ResponsiveScale(834, 1194), 834);
    EXPECT_NEAR(phone.icon.top(), c.look.anchor, 1e-9);
    EXPECT_NEAR(tablet.icon.top(), 204, 1e-9);
    EXPECT_NEAR(phone.titleTop, c.look.title.phoneTop, 1e-9);
    EXPECT_NEAR(tablet.titleTop, c.look.title.tabletTop, 1e-9);
    EXPECT_NEAR(phone.subtitleTop, c.look.subtitle.phoneTop, 1e-9);
    EXPECT_NEAR(tablet.subtitleTop, c.look.subtitle.tabletTop, 1e-9);
    for (std::size_t i = 0; i < c.look.buttons.size(); ++i) {
      EXPECT_NEAR(phone.buttons[i].top(), c.look.buttons[i].phoneTop, 1e-9);
      EXPECT_NEAR(tablet.buttons[i].top(), c.look.buttons[i].tabletTop, 1e-9);
    }
    // A box of 0 means the design sets no title width, as on the update screen, so there is
    // nothing to compare. The subscription title's 330 becomes 594 on the tablet.
    if (c.look.title.box > 0) {
      EXPECT_NEAR(phone.titleWidth, c.look.title.box, 1e-9);
      EXPECT_NEAR(tablet.titleWidth, 1.8 * c.look.title.box, 1e-9);
    }
  }
  // The card and its reflection are not part of StatusLayout. Their boxes are derived from it by
  // the screen's own static functions, so they are checked separately.
  const auto look = SubscriptionActiveScreen::design();
  const auto phone = StatusScreenBase::computeLayout(look, ResponsiveScale(393, 852), 393);
  EXPECT_NEAR(SubscriptionActiveScreen::cardRect(phone, 393).top(), 377, 1e-9);
  EXPECT_NEAR(SubscriptionActiveScreen::cardRect(phone, 393).width(), 286, 1e-9);
  EXPECT_NEAR(SubscriptionActiveScreen::reflectionRect(phone, 393).top(), 494, 1e-9);
  // The reflection's top lies 3 units inside the card's lower edge.
  EXPECT_NEAR(SubscriptionActiveScreen::cardRect(phone, 393).bottom() -
                  SubscriptionActiveScreen::reflectionRect(phone, 393).top(),
              3, 1e-9);
  // On the tablet the card ends at 544 + 120 x 1.8 = 760, so the reflection at 759.6 overlaps it
  // by only 0.4 instead of the phone's 3.
  const auto tablet = StatusScreenBase::computeLayout(look, ResponsiveScale(834, 1194), 834);
  EXPECT_NEAR(SubscriptionActiveScreen::cardRect(tablet, 834).top(), 544, 1e-9);
  EXPECT_NEAR(SubscriptionActiveScreen::reflectionRect(tablet, 834).top(), 759.6, 1e-9);
}

// The window size sets the scale and the area width sets the centre. With a 1440 wide window and a
// 1360 wide area, the pair of buttons is centred on 680, not on 720.
TEST(StatusLayoutTest, DesktopPositionsFollowTheHeightAndTheWidth) {
  const auto look = ErrorScreen::design();
  const auto d = StatusScreenBase::computeLayout(look, ResponsiveScale(1440, 900), 1360);
  EXPECT_TRUE(d.desktop);
  EXPECT_NEAR(d.icon.top(), 217, 1e-9);
  EXPECT_NEAR(d.icon.width(), 157.5, 1e-9);
  EXPECT_NEAR(d.icon.height(), 155.4, 1e-9);
  EXPECT_NEAR(d.titleTop, 403, 1e-9);
  EXPECT_NEAR(d.subtitleTop, 460, 1e-9);
  ASSERT_EQ(d.buttons.size(), 2u);
  EXPECT_NEAR(d.buttons[0].top(), 601, 1e-9);
  EXPECT_NEAR(d.buttons[1].left() - d.buttons[0].right(), 33.76, 1e-9);
  EXPECT_NEAR((d.buttons[0].left() + d.buttons[1].right()) / 2, 680, 1e-9);  // centred in the area
  EXPECT_NEAR(d.buttons[0].height(), 82.32, 1e-9);
  // Doubling the height at the same width doubles the error screen's tops and its button size: 217
  // becomes 434, and 82.32 becomes 164.64.
  const auto tall = StatusScreenBase::computeLayout(look, ResponsiveScale(1440, 1800), 1360);
  EXPECT_NEAR(tall.icon.top(), 434, 1e-9);
  EXPECT_NEAR(tall.titleTop, 806, 1e-9);
  EXPECT_NEAR(tall.buttons[0].top(), 1202, 1e-9);
  EXPECT_NEAR(tall.buttons[0].height(), 164.64, 1e-9);
  EXPECT_NEAR(tall.buttons[0].width(), 404.88, 1e-9);
  // The connected screen's one button is sized by sf alone; its icon is square.
  const auto c = StatusScreenBase::computeLayout(ConnectedSuccessScreen::design(), ResponsiveScale(1440, 1800), 1440);
  ASSERT_EQ(c.buttons.size(), 1u);
  EXPECT_NEAR(c.buttons[0].height(), 82.32, 1e-9);
  EXPECT_NEAR(c.icon.height(), 157.5, 1e-9);
  EXPECT_TRUE(c.subtitleBoxed);
  EXPECT_FALSE(d.subtitleBoxed);
}

// The desktop layout starts just above 1370: a width of 1370 still gives the tablet layout, 1371
// the desktop one.
TEST(StatusLayoutTest, FormFactorLimit) {
  const auto error = ErrorScreen::design();
  const auto at1370 = StatusScreenBase::computeLayout(error, ResponsiveScale(1370, 900), 1370);
  EXPECT_FALSE(at1370.desktop);
  EXPECT_TRUE(at1370.tablet);
  EXPECT_TRUE(StatusScreenBase::computeLayout(error, ResponsiveScale(1371, 900), 1371).desktop);
  // The subscription-active screen keeps the phone formulas on desktops.
  const auto sub =
      StatusScreenBase::computeLayout(SubscriptionActiveScreen::design(), ResponsiveScale(1371, 900), 1371);
  EXPECT_FALSE(sub.desktop);
  EXPECT_FALSE(sub.tablet);
  // At this size sf is about 0.952 and the squared height ratio about 1.116. The icon's top is
  // then about 205.3, and the title stands at 271 x sf plus the distance the icon moved from 184 x
  // sf, about 288.1.
  const double sf = 1371 / 1440.0;
  const double ratio = 900 / 852.0;
  EXPECT_NEAR(sub.icon.top(), 184 * ratio * ratio, 1e-9);
  EXPECT_NEAR(sub.titleTop, 271 * sf + 184 * (ratio * ratio - sf), 1e-9);
}

// GoogleTest builds a new fixture for each test, so pushed pages, window size and elapsed time do
// not carry over from one test to the next.
class StatusScreenTest : public ::testing::Test {
 protected:
  Host host;
};

TEST_F(StatusScreenTest, EntranceStartsAfterTheFirstFrameAndButtonsRise) {
  auto* screen = new ErrorScreen(nullptr, host.scheduler);
  host.push(screen);
  auto* dark = screen->findChild<ui::StatusActionButton*>(QStringLiteral("status_button_0"));
  auto* white = screen->findChild<ui::StatusActionButton*>(QStringLiteral("status_button_1"));
  ASSERT_NE(dark, nullptr);
  ASSERT_NE(white, nullptr);
  // A widget without an opacity effect counts as fully opaque. Reading 0 right after the push
  // therefore also proves that the effect is attached from the start.
  auto opacity = [](QWidget* w) {
    auto* e = qobject_cast<QGraphicsOpacityEffect*>(w->graphicsEffect());
    return e ? e->opacity() : 1.0;
  };
  EXPECT_LT(screen->entrance().value(), 0.05);
  EXPECT_NEAR(opacity(dark), 0.0, 1e-9);
  host.run(450ms);  // half way: the dark button is on its way, the white one a little behind
  EXPECT_GT(opacity(dark), opacity(white));
  EXPECT_GT(opacity(dark), 0.0);
  host.run(600ms);
  // Once the entrance is over the effect must be gone, not merely set to 1, since a widget with a
  // graphics effect is still painted through it.
  EXPECT_NEAR(screen->entrance().value(), 1.0, 1e-9);
  EXPECT_EQ(dark->graphicsEffect(), nullptr);
  const auto layout = screen->currentLayout();
  // The button widget is larger than its visible face by its contents margins, so its corner plus
  // the contents offset is what must match the layout, rounded to whole pixels.
  EXPECT_EQ(dark->geometry().topLeft() + dark->contentsRect().topLeft(), layout.buttons[0].topLeft().toPoint());
  // The frame is there on phones, with the settings icon selected.
  ASSERT_NE(screen->shell(), nullptr);
  EXPECT_TRUE(screen->shell()->isVisible());
}

// Every button of the first four screens and the frame's bar close the page, also during the
// entrance while the button is still transparent.
TEST_F(StatusScreenTest, EveryButtonAndTheBarCloseThePage) {
  for (const auto& c : screens()) {
    // This screen's button returns to the first page instead of closing one page, so it has its
    // own test below.
    if (std::string(c.name) == "subscription_active") {
      continue;
    }
    // The index runs one past the last button on purpose: that extra round clicks the bottom bar
    // instead. With two buttons the rounds are 0, 1 and then 2 for the bar.
    for (std::size_t i = 0; i <= c.look.buttons.size(); ++i) {
      SCOPED_TRACE(std::string(c.name) + " #" + std::to_string(i));
      QPointer<StatusScreenBase> screen = c.make(host.scheduler);
      host.push(screen);
      ASSERT_EQ(host.top(), screen.data());
      // Two frames or so are enough to start the entrance but not to finish it, so the click meets
      // a button that is still fading in.
      host.run(32ms);
      if (i < c.look.buttons.size()) {
        auto* button = screen->findChild<ui::StatusActionButton*>(QStringLiteral("status_button_%1").arg(i));
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton, {}, button->contentsRect().center());
        // A second tap on the closing page closes nothing beneath it.
        QTest::mouseClick(button, Qt::LeftButton, {}, button->contentsRect().center());
      } else {
        auto* bar = screen->shell()->bottomNav();
        QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() - 60, bar->height() / 2));
      }
      // Gives the closing transition time to end before the navigator is read. Depth 1 shows that
      // the page is gone and that the second tap did not remove the base as well.
      host.run(600ms);
      EXPECT_EQ(host.top(), host.base);
      EXPECT_EQ(host.navigator->depth(), 1);
    }
  }
}

TEST_F(StatusScreenTest, DesktopButtonsCloseTheShellPageOrTheRouteWithoutShell) {
  host.resize(kDesktop);
  // Opened by its route: no shell above it, so the buttons close the route.
  QPointer<StatusScreenBase> routed = new PaymentDeclinedScreen(nullptr, host.scheduler);
  host.push(routed);
  host.run(1000ms);
  // Either having no frame or having a hidden one is accepted on a desktop.
  EXPECT_FALSE(routed->shell() && routed->shell()->isVisible());
  auto* light = routed->findChild<DesktopStatusButton*>(QStringLiteral("status_desktop_light_button"));
  ASSERT_NE(light, nullptr);
  EXPECT_TRUE(light->isVisible());
  // The phone button still exists as a child on desktops and is only hidden, which is why it can
  // be looked up here and come back after a resize.
  EXPECT_FALSE(routed->findChild<ui::StatusActionButton*>(QStringLiteral("status_button_0"))->isVisible());
  EXPECT_EQ(light->geometry().topLeft() + light->faceOffset(), routed->currentLayout().buttons[0].topLeft().toPoint());
  QTest::mouseClick(light, Qt::LeftButton, {}, light->contentsRect().center());
  host.run(600ms);
  EXPECT_EQ(host.top(), host.base);

  // On the shell's desktop page stack the shell closes it.
  ShellStandIn shell(host.base);
  auto* page = new ConnectedSuccessScreen(host.base, host.scheduler);
  page->setGeometry(host.base->rect());
  page->show();
  host.run(100ms);
  auto* plain = page->findChild<DesktopStatusButton*>(QStringLiteral("status_desktop_button"));
  ASSERT_NE(plain, nullptr);
  EXPECT_FALSE(plain->style().bounces);
  QTest::mouseClick(plain, Qt::LeftButton, {}, plain->contentsRect().center());
  EXPECT_EQ(shell.pops, 1);
  EXPECT_EQ(host.top(), host.base);
}

TEST_F(StatusScreenTest, ResizeAcrossTheDesktopLimitKeepsTheEntranceDone) {
  auto* screen = new UpdateAvailableScreen(nullptr, host.scheduler);
  host.push(screen);
  host.run(1000ms);
  // The checks follow each resize without running any time, so the switch between the two layouts
  // has to be complete when resize returns.
  host.resize(kDesktop);
  EXPECT_TRUE(screen->currentLayout().desktop);
  EXPECT_FALSE(screen->shell()->isVisible());
  host.resize(kPhone);
  EXPECT_TRUE(screen->shell()->isVisible());
  // A restarted entrance would read near 0 here, because no time has passed since the resize.
  EXPECT_NEAR(screen->entrance().value(), 1.0, 1e-9);
  EXPECT_TRUE(screen->findChild<ui::StatusActionButton*>(QStringLiteral("status_button_0"))->isVisible());
}

TEST_F(StatusScreenTest, SubscriptionActiveButton) {
  // Without a callback it returns to the first page, however deep it stands.
  auto* middle = new QWidget;
  host.push(middle);
  auto* screen = new SubscriptionActiveScreen(nullptr, true, nullptr, host.scheduler);
  host.push(screen);
  host.run(1000ms);
  // The base, the plain middle page and the screen make three. Popping just one page would leave
  // two, so the final depth of 1 tells the two behaviours apart.
  ASSERT_EQ(host.navigator->depth(), 3);
  auto* button = screen->findChild<ui::StatusActionButton*>(QStringLiteral("status_button_0"));
  QTest::mouseClick(button, Qt::LeftButton, {}, button->contentsRect().center());
  host.run(600ms);
  EXPECT_EQ(host.navigator->depth(), 1);

  // With one it only runs the callback; embedded, it has no frame.
  int continued = 0;
  auto* embedded = new SubscriptionActiveScreen([&] { ++continued; }, false, nullptr, host.scheduler);
  host.push(embedded);
  host.run(1000ms);
  EXPECT_EQ(embedded->shell(), nullptr);
  button = embedded->findChild<ui::StatusActionButton*>(QStringLiteral("status_button_0"));
  QTest::mouseClick(button, Qt::LeftButton, {}, button->contentsRect().center());
  host.run(100ms);
  EXPECT_EQ(continued, 1);
  // The page is still on top after its callback ran, so closing it is left to whoever passed the
  // callback.
  EXPECT_EQ(host.top(), embedded);
}

TEST_F(StatusScreenTest, FixedTextsWhateverCameBefore) {
  EXPECT_EQ(ErrorScreen::design().subtitle.args, QStringList{QStringLiteral("E-104")});
  EXPECT_EQ(SubscriptionCardDesign::kExpiry, QStringLiteral("12.03.2027"));
  EXPECT_TRUE(i18n::tr(QStringLiteral("v2.status.error_code"), {QStringLiteral("E-104")}).contains("E-104"));
}

// The card's labels end before their values in both languages, on phones and tablets; the
// short English ones keep the design size.
TEST_F(StatusScreenTest, CardLabelsStayClearOfTheirValues) {
  using C = SubscriptionCardDesign;
  const char* keys[] = {"v2.status.subscription_plan_label", "v2.status.subscription_period_label",
                        "v2.status.subscription_active_label"};
  for (const char* locale : {"en", "ru"}) {
    const ui::testing::ScopedLocale language{QString::fromLatin1(locale)};
    // Room for a label is 144 - 84 - 5 = 55 design units, less than its 70 wide box, so a long
    // translation has to shrink to fit.
    for (const QSize size : {kPhone, kTablet}) {
      const auto l = StatusScreenBase::computeLayout(SubscriptionActiveScreen::design(),
                                                     ResponsiveScale(size.width(), size.height()), size.width());
      for (const char* key : keys) {
        SCOPED_TRACE(std::string(locale) + " " + std::to_string(size.width()) + " " + key);
        const ui::FittedLine line = SubscriptionActiveScreen::cardLabel(QString::fromLatin1(key), l);
        // Eliding would change the text, so equality shows that the label fitted by shrinking
        // alone.
        EXPECT_EQ(line.text, i18n::tr(QString::fromLatin1(key))) << "shrunk, not cut";
        EXPECT_LE(l.cs(C::kLabelLeft) + ui::lineWidth(line.text, line.style), l.cs(C::kValueLeft - C::kLabelClearance));
        EXPECT_GE(line.style.size, l.cs(C::kLabelMinSize) - 1e-9);
      }
      if (QString::fromLatin1(locale) == QLatin1String("en")) {
        EXPECT_DOUBLE_EQ(SubscriptionActiveScreen::cardLabel(QString::fromLatin1(keys[0]), l).style.size,
                         l.cs(C::kTextSize));
      }
    }
    // On the drawn card the expiry row's label leaves the columns before its date empty.
    const auto l = StatusScreenBase::computeLayout(SubscriptionActiveScreen::design(), ResponsiveScale(393, 852), 393);
    // At 393 wide and a ratio of 1, one design unit is one pixel, so the card's constants can be
    // used directly as pixel positions.
    const QImage card = SubscriptionActiveScreen::cardVisual(l, QSizeF(C::kWidth, C::kHeight), 1);
    int ink = 0;
    // Covers the 17 pixel line of the third row, y from 72 to 88, and the columns 140 to 142
    // between label and value. One column on each side is left out for antialiased edges.
    for (int y = static_cast<int>(C::kRowTops[2]); y < C::kRowTops[2] + 17; ++y) {
      for (int x = static_cast<int>(C::kValueLeft - C::kLabelClearance + 1); x < C::kValueLeft - 1; ++x) {
        // The image holds premultiplied colours, so a pixel is first unpremultiplied and then
        // weighted by its alpha. The result is its brightness over black: the half-transparent
        // black fill gives 0, a solid label pixel gives 107 and so breaks the limit of 60.
        ink = std::max(ink, qGray(qUnpremultiply(card.pixel(x, y))) * qAlpha(card.pixel(x, y)) / 255);
      }
    }
    EXPECT_LT(ink, 60) << locale;
  }
}

// The desktop error page says something its title does not.
TEST_F(StatusScreenTest, TheDesktopErrorSubtitleDoesNotRepeatItsTitle) {
  for (const char* locale : {"en", "ru"}) {
    const ui::testing::ScopedLocale language{QString::fromLatin1(locale)};
    const QString title = i18n::tr(ErrorScreen::design().title.key);
    const QString subtitle = i18n::tr(ErrorScreen::design().desktop->subtitleKey);
    EXPECT_FALSE(subtitle.contains(title, Qt::CaseInsensitive)) << locale << ": " << subtitle.toStdString();
    // A lookup that handed back the key itself would also pass the check above, so this makes sure
    // a real text was compared.
    EXPECT_NE(subtitle, ErrorScreen::design().desktop->subtitleKey) << "translated";
  }
}

// The pictures: each screen after its entrance, in both languages.
TEST_F(StatusScreenTest, Pictures) {
  for (const auto& size : ui::testing::kPictureCases) {
    const ui::testing::ScopedLocale language{QString::fromLatin1(size.locale)};
    host.resize(size.size);
    for (const auto& c : screens()) {
      SCOPED_TRACE(std::string(c.name) + " " + size.name);
      auto* screen = c.make(host.scheduler);
      host.push(screen);
      // Runs past the end of the entrance, so the saved picture shows the screen at rest.
      host.run(1000ms);
      const QImage image = grab(screen);
      ui::testing::saveReference(image, QStringLiteral("status_%1_%2").arg(c.name, size.name));
      // The icon is drawn: its upper part is lighter than the page around it.
      const auto layout = screen->currentLayout();
      // Clipping to the image keeps the pixel reads in range. The layout's coordinates are used as
      // pixel indices, which counts on one image pixel per logical unit.
      const QRect upper = QRectF(layout.icon.topLeft(), QSizeF(layout.icon.width(), layout.icon.height() / 2))
                              .toRect()
                              .intersected(image.rect());
      int brightest = 0;
      // Every second pixel in both directions is enough to find a lit area. A single pixel above
      // 35 passes, so this proves that something was drawn, not that it is the right picture.
      for (int y = upper.top(); y <= upper.bottom(); y += 2) {
        for (int x = upper.left(); x <= upper.right(); x += 2) {
          brightest = std::max(brightest, qGray(image.pixel(x, y)));
        }
      }
      const bool lit = brightest > 35;
      EXPECT_TRUE(lit);
      // Each page is closed and its transition finished before the next is pushed, so pages do not
      // pile up under the one being pictured.
      view::Navigator::popPageOf(screen);
      host.run(600ms);
    }
  }
}

}  // namespace
}  // namespace zelk::screens
