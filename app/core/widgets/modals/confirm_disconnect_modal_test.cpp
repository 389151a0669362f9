/*
 * Opens the confirmation dialog in a real navigator, taps it with synthetic mouse events and
 * checks the answer its coroutine delivers. The navigator, the dialog and its buttons share one
 * frame scheduler on a virtual clock, so the entrance, the action delay and the exit advance only
 * when run() moves that clock. collect() stores the answer in a shared Outcome, which the tests
 * read between steps. The layout tests need no widget, while the picture test compares pixels of a
 * grabbed frame with the layout's rectangles.
 */
#include "app/core/widgets/modals/confirm_disconnect_modal.h"

#include "app/core/theme/zelk_fonts.h"
#include "app/core/theme/zelk_shadows.h"
#include "app/core/widgets/reference_images.h"
#include "foundation/time/virtual_clock.h"
#include "foundation/view/navigator.h"
#include "foundation/view/view_test_support.h"

#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace zelk::ui {
namespace {

using namespace std::chrono_literals;
using D = DisconnectModalDesign;

// `done` tells an answer of none from no answer yet, since `value` is empty in both cases.
struct Outcome {
  bool done = false;
  std::optional<bool> value;
};

// The coroutine keeps its own share of the Outcome, so it can still finish after open() has
// replaced the fixture's pointer. `value` is written before `done`, so a set `done` means the
// value is final.
QCoro::Task<> collect(QCoro::Task<std::optional<bool>> task, std::shared_ptr<Outcome> out) {
  out->value = co_await task;
  out->done = true;
}

class DisconnectModalTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() { ZelkFonts::registerFonts(); }
  void TearDown() override {
    // A root that was never pushed has no parent to delete it. One that a test deleted itself
    // reads as null here.
    if (root && !root->parent()) {
      delete root;  // never shown
    }
    delete &navigator;
    view::testing::flush();
  }

  // Can be called again within one test: the root is pushed only while the navigator is empty, and
  // each call gets a fresh Outcome.
  void open(QSize size = {393, 852}, const QString& name = QStringLiteral("Pixel 7")) {
    navigator.resize(size);
    navigator.show();
    if (navigator.depth() == 0) {
      auto ignored = navigator.push(root, view::Transition::none());
    }
    outcome = std::make_shared<Outcome>();
    running = std::make_unique<QCoro::Task<>>(collect(showDisconnectConfirmation(root, name, scheduler), outcome));
    // The task runs up to its first wait as soon as it is called, so the dialog is already the top
    // page here.
    modal = dynamic_cast<DisconnectModalContent*>(navigator.top());
    ASSERT_NE(modal, nullptr);
    modal->setObjectName(QStringLiteral("modal_under_test"));
  }
  // Moves the clock first, then handles the events that this leaves queued, so that checks made
  // afterwards see the settled state.
  void run(std::chrono::milliseconds by) {
    clock.advance(by);
    view::testing::flush();
  }
  void click(QWidget* widget, QPoint at) { QTest::mouseClick(widget, Qt::LeftButton, {}, at); }
  void click(QWidget* widget) { click(widget, widget->rect().center()); }
  // On the narrowest window used, 393 wide, the card leaves (393 - 319) / 2 = 37 pixels at each
  // side, so x = 10 is backdrop.
  void clickBackdrop() { click(modal, QPoint(10, 10)); }

  time::VirtualClock clock;
  // Must be declared after the clock whose address it takes, and before the navigator that is
  // built on it.
  anim::FrameScheduler scheduler{&clock};
  // Deleted before the clock, with its waiting answers let run to their end.
  view::Navigator& navigator = *new view::Navigator(nullptr, scheduler);
  // This pointer and `modal` turn null when their page is deleted, so a test can ask whether it is
  // still there.
  QPointer<QWidget> root = new QWidget();
  QPointer<DisconnectModalContent> modal;
  std::shared_ptr<Outcome> outcome;
  std::unique_ptr<QCoro::Task<>> running;
};

TEST(DisconnectModalDesignTest, DesktopSizesAreOneAndAHalfTimesButTheDarkButtonsShadowsAndBlur) {
  const QString name = QStringLiteral("MacBook");
  // With equal scale factors, any difference between the two layouts comes from the size factor
  // alone.
  const ResponsiveScale phone(393, 852), desktop(1440, 900);  // scale factor 1 on both
  ASSERT_DOUBLE_EQ(phone.scaleFactor(), desktop.scaleFactor());
  EXPECT_EQ(D::sizeFactor(phone), 1.0);
  // The limit itself still counts as small; only a wider window gets 1.45.
  EXPECT_EQ(D::sizeFactor(ResponsiveScale(1370, 900)), 1.0);
  EXPECT_EQ(D::sizeFactor(desktop), 1.45);
  const D::Layout p = D::layout(phone, QSizeF(393, 852), name);
  const D::Layout d = D::layout(desktop, QSizeF(1440, 900), name);
  EXPECT_DOUBLE_EQ(p.card.width(), 319);
  EXPECT_NEAR(d.card.width(), 319 * 1.45, 1e-9);
  EXPECT_NEAR(d.icon.width(), 42 * 1.45, 1e-9);
  EXPECT_NEAR(d.confirm.height(), 49 * 1.45, 1e-9);
  // A button fills the card between its paddings: 319 - 2 * 24 = 271, which is also the glass's
  // design width.
  EXPECT_NEAR(d.confirm.width(), 271 * 1.45, 1e-9);
  EXPECT_NEAR(d.icon.top() - d.card.top(), 28 * 1.45, 1e-9);
  EXPECT_NEAR(d.cancel.top() - d.confirm.bottom(), 10 * 1.45, 1e-9);
  EXPECT_NEAR(d.card.height() / p.card.height(), 1.45, 0.02);  // the texts' lines round a little
  // Centred in the page.
  EXPECT_NEAR(p.card.center().x(), 393 / 2.0, 1e-9);
  EXPECT_NEAR(p.card.center().y(), 852 / 2.0, 1e-9);

  // The shadows leave the size factor out, so they are equal in both windows although the button
  // is 1.45 times larger.
  EXPECT_EQ(D::cancelShadows(desktop), ZelkShadows::scaled(desktop, 11.05));
  EXPECT_EQ(D::cancelShadows(desktop), D::cancelShadows(phone));
  EXPECT_EQ(D::cancelGlass(desktop).blurSigma, 1);
  EXPECT_EQ(D::cancelGlass(phone).blurSigma, 1);
  EXPECT_NEAR(D::cancelGlass(desktop).width, 271 * 1.45, 1e-9);
  EXPECT_NEAR(D::cancelGlass(desktop).borderRadius, 24.5 * 1.45, 1e-9);
  EXPECT_DOUBLE_EQ(D::cancelGlass(phone).height, 49);
}

// The texts are spelled out again, so a change on one side alone fails. The message ends in a
// space because the device name follows it on the same line.
TEST(DisconnectModalDesignTest, FixedRussianTexts) {
  EXPECT_EQ(D::kTitle, QString::fromUtf8("Вы уверены?"));
  EXPECT_EQ(D::kMessage, QString::fromUtf8("Вы собираетесь выйти из VPN\nна устройстве: "));
  EXPECT_EQ(D::kConfirm, QString::fromUtf8("Подтвердить"));
  EXPECT_EQ(D::kCancel, QString::fromUtf8("Нет"));
}

// One way to close an open dialog and the answer it must give. `close` may advance the clock
// itself, and an empty `answer` means the dialog closes without a choice.
struct Way {
  const char* name;
  std::function<void(DisconnectModalTest&)> close;
  std::optional<bool> answer;
};

// The ways' lambdas are not members of the fixture, so they can use only its public members.
class DisconnectModalWayTest : public DisconnectModalTest, public ::testing::WithParamInterface<Way> {};

TEST_P(DisconnectModalWayTest, EachWayOfClosingAnswersOnce) {
  open();
  run(300ms);  // the entrance is over
  EXPECT_DOUBLE_EQ(modal->progress(), 1);
  GetParam().close(*this);
  // Longer than the slowest way needs: 150 ms until a button acts plus 200 ms of exit.
  run(600ms);
  ASSERT_TRUE(outcome->done) << GetParam().name;
  EXPECT_EQ(outcome->value, GetParam().answer) << GetParam().name;
  // Only the root is left, or nothing in the case that deletes the root.
  EXPECT_EQ(navigator.depth(), root ? 1 : 0);
  // Later taps on what is left change nothing.
  if (modal) {
    clickBackdrop();
  }
  run(600ms);
  EXPECT_EQ(outcome->value, GetParam().answer);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, DisconnectModalWayTest,
    ::testing::Values(Way{"confirm", [](DisconnectModalTest& t) { t.click(t.modal->confirmButton()); }, true},
                      Way{"cancel", [](DisconnectModalTest& t) { t.click(t.modal->cancelButton()); }, false},
                      Way{"backdrop", [](DisconnectModalTest& t) { t.clickBackdrop(); }, false},
                      Way{"double tap on the backdrop",
                          [](DisconnectModalTest& t) {
                            // No time passes between the two taps, so the second one meets a
                            // dialog that is already closing.
                            t.clickBackdrop();
                            t.clickBackdrop();
                          },
                          false},
                      Way{"two buttons within 150 ms",
                          [](DisconnectModalTest& t) {
                            t.click(t.modal->confirmButton());
                            // The second tap comes at 60 ms, before the first button's action at
                            // 150 ms: the choice counts from the tap, not from the action.
                            t.run(60ms);
                            t.click(t.modal->cancelButton());
                          },
                          true},
                      Way{"a button while closing",
                          [](DisconnectModalTest& t) {
                            t.click(t.modal->cancelButton());
                            // The action ran at 150 ms and the exit lasts until 350 ms, so this
                            // tap lands halfway through it.
                            t.run(250ms);  // the exit is playing
                            t.click(t.modal->confirmButton());
                          },
                          false},
                      Way{"escape", [](DisconnectModalTest& t) { QTest::keyClick(t.modal, Qt::Key_Escape); },
                          std::nullopt},
                      Way{"the page beneath goes away", [](DisconnectModalTest& t) { delete t.root; }, std::nullopt}),
    [](const ::testing::TestParamInfo<Way>& info) {
      std::string name = info.param.name;
      for (char& c : name) {
        // Test names may hold only letters, digits and underscores, so "two buttons within 150 ms"
        // becomes "two_buttons_within_150_ms". The cast matters because isalnum is undefined for
        // negative values.
        c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      }
      return name;
    });

TEST_F(DisconnectModalTest, ConfirmAnswersAbout350MsAfterTheTap) {
  open();
  run(300ms);
  click(modal->confirmButton());
  run(100ms);
  EXPECT_LT(modal->confirmButton()->pressScale(), 1.0);  // the bounce plays
  EXPECT_FALSE(modal->isClosing());
  run(60ms);  // the action ran at 150 ms
  EXPECT_TRUE(modal->isClosing());
  // Now 330 ms after the tap, short of 150 + 200 = 350; the next 40 ms pass that point.
  run(170ms);
  EXPECT_FALSE(outcome->done);
  run(40ms);
  EXPECT_TRUE(outcome->done);
  EXPECT_EQ(outcome->value, true);
}

TEST_F(DisconnectModalTest, TapOnTheCardOutsideItsButtonsDoesNothing) {
  open();
  run(300ms);
  const auto& l = modal->currentLayout();
  click(modal, l.title.center().toPoint());
  click(modal, l.message.center().toPoint());
  // Four pixels inside the card's left edge, within its padding of 24: the bare card must not
  // count as backdrop.
  click(modal, QPoint(static_cast<int>(l.card.left()) + 4, static_cast<int>(l.card.center().y())));
  run(600ms);
  EXPECT_FALSE(outcome->done);
  EXPECT_FALSE(modal->isClosing());
}

TEST_F(DisconnectModalTest, BackdropTapDuringTheEntranceTurnsBackFromWhereItIs) {
  open();
  // About a third of the 250 ms entrance, so the progress is still between its ends.
  run(80ms);
  const double at = modal->progress();
  EXPECT_GT(at, 0.3);
  EXPECT_LT(at, 1.0);
  clickBackdrop();
  run(32ms);
  EXPECT_LT(modal->progress(), at);
  run(200ms);  // less than a full exit: it started part of the way in
  EXPECT_TRUE(outcome->done);
  EXPECT_EQ(outcome->value, false);
}

// A window widened past 1370 rebuilds the shell's layout beneath the dialog: the card that asked
// goes, the page under the dialog stays. The dialog takes the desktop sizes and answers once.
TEST_F(DisconnectModalTest, TheAskerGoneAndTheWindowWidenedItStillAnswersOnce) {
  // Set up by hand because open() passes the root itself as the context, and here the context must
  // be a child that can be deleted alone.
  navigator.resize(393, 852);
  navigator.show();
  auto ignored = navigator.push(root, view::Transition::none());
  QPointer<QWidget> asker = new QWidget(root);
  outcome = std::make_shared<Outcome>();
  running = std::make_unique<QCoro::Task<>>(
      collect(showDisconnectConfirmation(asker, QStringLiteral("Pixel 7"), scheduler), outcome));
  modal = dynamic_cast<DisconnectModalContent*>(navigator.top());
  ASSERT_NE(modal, nullptr);
  run(300ms);
  EXPECT_DOUBLE_EQ(modal->currentLayout().card.width(), D::kCardWidth);

  // The dialog lives in the navigator, not under the widget that asked, so it outlasts that
  // widget.
  delete asker;
  navigator.resize(1440, 900);
  // The new layout needs no clock time, only the resize events. The card becomes 319 * 1.45 =
  // 462.55 wide.
  view::testing::flush();
  ASSERT_TRUE(modal);
  EXPECT_EQ(modal->size(), QSize(1440, 900));
  EXPECT_NEAR(modal->currentLayout().card.width(), D::kCardWidth * D::kDesktopFactor, 1e-9);
  EXPECT_NEAR(modal->currentLayout().card.center().x(), 720, 1e-9);
  EXPECT_FALSE(outcome->done);

  click(modal->confirmButton());
  click(modal->cancelButton());
  run(600ms);
  ASSERT_TRUE(outcome->done);
  EXPECT_EQ(outcome->value, true);
  EXPECT_EQ(navigator.depth(), 1);
  EXPECT_EQ(navigator.top(), root);
}

// Without a navigator there is nothing to show or wait for, so the task ends with none while the
// clock stands still.
TEST_F(DisconnectModalTest, NoNavigatorAnswersNone) {
  QWidget alone;
  auto out = std::make_shared<Outcome>();
  auto task = collect(showDisconnectConfirmation(&alone, QStringLiteral("x"), scheduler), out);
  view::testing::flush();
  EXPECT_TRUE(out->done);
  EXPECT_EQ(out->value, std::nullopt);
}

TEST_F(DisconnectModalTest, ReferencePicturesAndTheNameInWhite) {
  const struct {
    QSize size;
    const char* name;
  } sizes[] = {{{393, 852}, "phone"}, {{834, 1194}, "tablet"}, {{1440, 900}, "desktop"}};
  for (const auto& size : sizes) {
    // Gives the page beneath a known blue of 0x5a, or 90, which the half-opaque backdrop must
    // bring down to about 45.
    root->setStyleSheet(QStringLiteral("background: #3a4a5a"));
    open(size.size, QStringLiteral("Galaxy S23"));
    run(300ms);
    // The layout's coordinates are used below as pixel positions, which holds at a device pixel
    // ratio of 1.
    const QImage shot = navigator.grab().toImage();
    testing::saveReference(shot, QStringLiteral("disconnect_dialog_%1").arg(size.name));
    const auto& l = modal->currentLayout();
    // The backdrop dims the page beneath to half; the card is its own dark fill.
    EXPECT_NEAR(qBlue(shot.pixel(5, 5)), 0x5a / 2, 3);
    // Eight design units in lies past the border but still within the padding, where only the fill
    // shows. The mask drops alpha.
    EXPECT_EQ(shot.pixel(l.card.left() + 8 * l.k, l.card.center().y()) & 0xFFFFFF, 0x080808u);
    // White title; in the message, grey text and the white name.
    int whiteInTitle = 0, whiteInMessage = 0, greyInMessage = 0;
    for (int y = l.title.top(); y < l.title.bottom(); ++y) {
      for (int x = l.title.left(); x < l.title.right(); ++x) {
        // Each comparison adds 0 or 1. The high threshold leaves out most of the blended glyph
        // edges.
        whiteInTitle += qGray(shot.pixel(x, y)) > 240;
      }
    }
    for (int y = l.message.top(); y < l.message.bottom(); ++y) {
      for (int x = l.message.left(); x < l.message.right(); ++x) {
        const QRgb px = shot.pixel(x, y);
        whiteInMessage += qGray(px) > 240;
        // Accepts greys from 102 to 112 around the message colour's 107.
        greyInMessage += std::abs(qGray(px) - 0x6B) < 6;
      }
    }
    EXPECT_GT(whiteInTitle, 20);
    EXPECT_GT(whiteInMessage, 20);
    EXPECT_GT(greyInMessage, 20);
    // The light button is white beside its label, the dark one near black.
    EXPECT_GT(qGray(shot.pixel(l.confirm.left() + 30 * l.k, l.confirm.center().y())), 240);
    EXPECT_LT(qGray(shot.pixel(l.cancel.left() + 30 * l.k, l.cancel.center().y())), 60);
    QTest::keyClick(modal, Qt::Key_Escape);
    run(300ms);
    // Leaves only the root, so the next open() finds a depth of 1 and does not push it again.
    navigator.popUntilFirst();
    view::testing::flush();
  }
}

}  // namespace
}  // namespace zelk::ui
