/*
 * Drives the code entry screen with key and mouse events, inside a navigator window and against a
 * backend fixture, and reads back the field's text, the busy flag, the error, the top page and the
 * requests the backend counted. Setup starts the backend, provides its auth bloc to the window,
 * then builds and pushes the screen. A submit turns the screen busy at once while its outcome
 * arrives later, so tests check the first right after the input and wait with until for the
 * second. Some tests put a new screen into _screen midway, and the helpers follow that pointer.
 */
#include "app/screens/entry/code_entry_screen.h"

#include "app/screens/entry/code_entry_field.h"
#include "app/screens/entry/code_mask.h"
#include "app/screens/entry/entry_test_support.h"
#include "app/screens/entry/entry_widgets.h"

#include <QFontMetricsF>
#include <QLineEdit>
#include <QTest>

namespace zelk::screens {
namespace {

using namespace std::chrono_literals;
using test::Host;
using test::SignInFixture;

// What the mask makes of the typed demoprem2026: upper case, the prefix in front, a dash before
// the 5th and the 9th character. Tests type the bare twelve characters and compare the field with
// this.
const QString kDemoCode = QStringLiteral("ZELK-DEMO-PREM-2026");
const char* kValidatePath = "/api/v1/codes/validate";

class CodeEntryScreenTest : public ::testing::Test {
 protected:
  // A failed assertion here also keeps the test body from running. The bloc is provided on the
  // window before the screen is pushed into it, so it is there for the screen to find. Setting the
  // entrance to 1 skips the three seconds of fading in, so the controls are tested in their final
  // state.
  void SetUp() override {
    const QString error = _sign.start();
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    view::Provider<auth::AuthBloc>::value(&_host.window, _sign.auth);
    _screen = new CodeEntryScreen;
    (void)_host.navigator->push(_screen, view::Transition::none());
    _host.show(test::kPhone);
    _screen->entrance().setValue(1);
  }

  // Goes through _screen at each call, so it follows a replaced screen; _screen must not be null
  // here.
  QLineEdit* edit() { return _screen->field()->lineEdit(); }
  ActivateButton* button() { return _screen->findChild<ActivateButton*>(QStringLiteral("code_entry_activate_button")); }
  // Takes the part after the prefix. The focus is set and flushed first because the first focus
  // inserts ZELK- and puts the cursor at 5; in a field that has the focus already, the keys go in
  // at the current cursor.
  void typeCode(const QString& rest) {
    edit()->setFocus(Qt::MouseFocusReason);
    view::testing::flush();
    QTest::keyClicks(edit(), rest);
  }
  void clickButton() { QTest::mouseClick(button(), Qt::LeftButton, {}, button()->rect().center()); }

  // Members are destroyed in reverse order, so the window and its screens go before the auth bloc
  // and backend they work with.
  SignInFixture _sign;
  Host _host;
  // A guarded pointer, since the navigator and some tests destroy the screen while the fixture
  // lives on; it then reads as null.
  QPointer<CodeEntryScreen> _screen;
};

TEST_F(CodeEntryScreenTest, TypedDemoCodeSignsInStoresTheFlagAndReplacesTheStackWithHome) {
  typeCode(QStringLiteral("demoprem2026"));
  EXPECT_EQ(edit()->text(), kDemoCode);
  clickButton();
  // Read before any wait, so the busy state has to come from the click itself and not from the
  // backend's answer.
  EXPECT_TRUE(_screen->isBusy());
  EXPECT_FALSE(button()->isEnabled());
  ASSERT_TRUE(_sign.until([&] { return _host.topName() == QStringLiteral("home_page"); }));
  EXPECT_EQ(_sign.preferences->getBool(QStringLiteral("code_entered")), true);
  view::testing::flush();
  // A depth of 1 shows that home replaced the entry screen; had it been pushed on top, the user
  // could go back to the code field.
  EXPECT_EQ(_host.navigator->depth(), 1);
  EXPECT_TRUE(std::holds_alternative<auth::AuthAuthenticated>(_sign.auth->state()));
  EXPECT_EQ(_sign.backend.requestCount(QString::fromLatin1(kValidatePath)), 1);
}

TEST_F(CodeEntryScreenTest, EveryFailureShowsTheOneErrorTextAndKeepsTheField) {
  struct Case {
    const char* name;
    QString typed;
    std::function<void(testing::BackendFixture&)> arrange;
  };
  // The first two codes are refused without any fault being set. The last two type the good demo
  // code, so the failure can come only from the injected status: once at the token request, once
  // at the validation itself.
  const Case cases[] = {
      {"unknown code", QStringLiteral("nope1234"), nullptr},
      {"expired code", QStringLiteral("demoexpd0001"), nullptr},
      {"server error", QStringLiteral("demoprem2026"),
       [](auto& f) {
         f.backend.injectFault({{"path", "/api/v1/auth/token"},
                                {"status", 500},
                                {"times", -1},
                                {"json", {{"success", false}, {"error", "boom"}}}});
       }},
      {"validation unavailable", QStringLiteral("demoprem2026"),
       [](auto& f) {
         f.backend.injectFault(
             {{"path", kValidatePath}, {"status", 503}, {"times", -1}, {"json", {{"success", false}}}});
       }},
  };
  const QString expected = i18n::Translator::instance().tr(QStringLiteral("v2.code_entry.error_invalid_code"));
  for (const auto& c : cases) {
    // The reset runs before arrange, so the fault of a case is placed on a freshly reset backend.
    _sign.backend.backend.reset();
    if (c.arrange) {
      c.arrange(_sign.backend);
    }
    // From the second case on the prefix has been shown, so the mask answers the emptied text with
    // ZELK- and cursor 5, and the next code is typed after it.
    edit()->clear();
    typeCode(c.typed);
    // Taken after the mask has run, so nope1234 is compared later as ZELK-NOPE-1234 and not as
    // typed.
    const QString typed = edit()->text();
    QTest::keyClick(edit(), Qt::Key_Return);
    // The error of the case before survives the clear and the typing. This wait sees a new error
    // only because a submit drops the old one at once, which the checks after the loop pin down.
    ASSERT_TRUE(_sign.until([&] { return _screen->errorText().has_value(); })) << c.name;
    EXPECT_EQ(*_screen->errorText(), expected) << c.name;
    EXPECT_FALSE(_screen->isBusy()) << c.name;
    EXPECT_TRUE(button()->isEnabled()) << c.name;
    EXPECT_EQ(edit()->text(), typed) << c.name;
    EXPECT_EQ(_host.topName(), QStringLiteral("CodeEntryScreen")) << c.name;
  }
  // The same wrong code again: the spinner, then the error again; typing does not clear it.
  QTest::keyClick(edit(), Qt::Key_Return);
  EXPECT_TRUE(_screen->isBusy());
  EXPECT_FALSE(_screen->errorText().has_value());
  ASSERT_TRUE(_sign.until([&] { return _screen->errorText().has_value(); }));
  QTest::keyClicks(edit(), QStringLiteral("x"));
  EXPECT_TRUE(_screen->errorText().has_value());
  // No value at all, rather than false: a failed sign-in must not write the flag in either form.
  EXPECT_EQ(_sign.preferences->getBool(QStringLiteral("code_entered")), std::nullopt);
}

TEST_F(CodeEntryScreenTest, ASubmitWhileACheckIsInFlightIsIgnored) {
  // The backend is slow to answer: every further submit comes while the first one runs.
  _sign.backend.backend.injectFault({{"path", kValidatePath}, {"delay_ms", 800}, {"times", 1}});
  typeCode(QStringLiteral("demoprem2026"));
  QTest::keyClick(edit(), Qt::Key_Return);
  QTest::keyClick(edit(), Qt::Key_Return);
  QTest::keyClick(edit(), Qt::Key_Enter);
  clickButton();
  clickButton();
  ASSERT_TRUE(_sign.until([&] { return _host.topName() == QStringLiteral("home_page"); }));
  // Five submits went in, three by key and two by click. One request to each endpoint means the
  // later four were dropped, not queued until the first was done.
  EXPECT_EQ(_sign.backend.requestCount(QString::fromLatin1(kValidatePath)), 1);
  EXPECT_EQ(_sign.backend.requestCount(QStringLiteral("/api/v1/auth/token")), 1);
}

TEST_F(CodeEntryScreenTest, SubmitRulesAndFocus) {
  // Before any focus the field is empty and a submit sends nothing.
  EXPECT_TRUE(edit()->text().isEmpty());
  // With an empty text submission() gives none, so the screen must not even turn busy.
  clickButton();
  EXPECT_FALSE(_screen->isBusy());
  edit()->setFocus(Qt::MouseFocusReason);
  view::testing::flush();
  EXPECT_EQ(edit()->text(), QStringLiteral("ZELK-"));
  EXPECT_EQ(edit()->cursorPosition(), 5);
  // The prefix alone sends nothing.
  QTest::keyClick(edit(), Qt::Key_Return);
  EXPECT_FALSE(_screen->isBusy());
  // Deleting into the prefix restores it.
  QTest::keyClick(edit(), Qt::Key_Backspace);
  // Each press leaves the four characters ZELK, shorter than the five of the prefix, so the mask
  // puts it back with the cursor at 5 and the second press starts from the same state.
  QTest::keyClick(edit(), Qt::Key_Backspace);
  EXPECT_EQ(edit()->text(), QStringLiteral("ZELK-"));
  EXPECT_EQ(edit()->cursorPosition(), 5);
  // A tap beside the controls drops the focus; the prefix stays.
  QTest::mouseClick(_screen, Qt::LeftButton, {}, QPoint(5, 5));
  view::testing::flush();
  EXPECT_FALSE(edit()->hasFocus());
  EXPECT_EQ(edit()->text(), QStringLiteral("ZELK-"));
  // Two characters go out as seven, unchecked.
  typeCode(QStringLiteral("a1"));
  QTest::keyClick(edit(), Qt::Key_Return);
  EXPECT_TRUE(_screen->isBusy());
  ASSERT_TRUE(_sign.until([&] { return _screen->errorText().has_value(); }));
  const auto requests = _sign.backend.backend.requestsTo(QString::fromLatin1(kValidatePath));
  // One request in total also proves that the two earlier submits, with the empty field and with
  // the bare prefix, reached no backend.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests[0].dump().find("ZELK-A1"), std::string::npos);
}

// The click that brings the prefix must not leave the cursor where it landed: typing then
// went in front of the prefix ("ZELK-DZEL-K..." for "dem...").
TEST_F(CodeEntryScreenTest, AClickAnywhereIntoTheEmptyFieldTypesAfterThePrefix) {
  // Fractions of the field's width, from close to its left edge to close to its right, because the
  // landing point decides where the click wants the cursor.
  for (const double at : {0.02, 0.35, 0.5, 0.98}) {
    SCOPED_TRACE(at);
    // A new screen for each point: the prefix is inserted at a mask's first focus only, so a used
    // field would no longer show the case.
    _screen = new CodeEntryScreen;
    (void)_host.navigator->pushAndRemoveAll(_screen, view::Transition::none());
    view::testing::flush();
    _screen->entrance().setValue(1);
    view::testing::flush();
    ASSERT_TRUE(edit()->isVisible());
    const QPoint local(static_cast<int>(edit()->width() * at), edit()->height() / 2);
    // The click is sent to the window at the mapped point, so focus and cursor both result from
    // the click. Calling setFocus first, as typeCode does, would insert the prefix before the
    // click landed.
    QTest::mouseClick(edit()->window()->windowHandle(), Qt::LeftButton, {}, edit()->mapTo(edit()->window(), local));
    view::testing::flush();
    ASSERT_TRUE(edit()->hasFocus());
    EXPECT_EQ(edit()->text(), QStringLiteral("ZELK-"));
    EXPECT_EQ(edit()->cursorPosition(), 5);
    QTest::keyClicks(edit(), QStringLiteral("demoprem2026"));
    EXPECT_EQ(edit()->text(), kDemoCode);
  }
}

// A later click into the prefix, and the Home key, leave the cursor past it; a selection
// that reaches into the prefix stays for deleting.
TEST_F(CodeEntryScreenTest, TheCursorNeverRestsInsideThePrefix) {
  typeCode(QStringLiteral("de"));
  ASSERT_EQ(edit()->text(), QStringLiteral("ZELK-DE"));
  // The text is in form already, so the mask returns it unchanged and corrects just the cursor,
  // from 2 to 5.
  edit()->setCursorPosition(2);
  EXPECT_EQ(edit()->cursorPosition(), 5) << "moved past the prefix";
  // Clicks across the whole field, the prefix's letters among them.
  for (int x = 1; x < edit()->width(); x += 3) {
    QTest::mouseClick(edit()->window()->windowHandle(), Qt::LeftButton, {},
                      edit()->mapTo(edit()->window(), QPoint(x, edit()->height() / 2)));
    view::testing::flush();
    // At least 5, not exactly 5: a click on the letters after the prefix may leave the cursor at 6
    // or 7.
    ASSERT_GE(edit()->cursorPosition(), 5) << "a click at x " << x;
  }
  edit()->end(false);
  QTest::keyClick(edit(), Qt::Key_Home);
  EXPECT_EQ(edit()->cursorPosition(), 5);
  // Back to the end after Home. From 5 the letters would join the front: the lower-case m gives
  // ZELK-MDE with the cursor sent to the end, and the o then makes ZELK-MDEO.
  edit()->end(false);
  QTest::keyClicks(edit(), QStringLiteral("mo"));
  EXPECT_EQ(edit()->text(), QStringLiteral("ZELK-DEMO"));
  QTest::keyClick(edit(), Qt::Key_Home, Qt::ShiftModifier);
  EXPECT_EQ(edit()->selectedText(), QStringLiteral("ZELK-DEMO"));
  // The selection covers the prefix too, so the whole text goes at once and the mask rebuilds
  // ZELK- from an empty string.
  QTest::keyClick(edit(), Qt::Key_Backspace);
  EXPECT_EQ(edit()->text(), QStringLiteral("ZELK-")) << "deleting into the prefix restores it";
  EXPECT_EQ(edit()->cursorPosition(), 5);
}

TEST_F(CodeEntryScreenTest, LayoutSwitchKeepsTextBusyAndErrorAndPlacesTheColumn) {
  // A refused code leaves both a text and an error on the screen, the state that has to survive
  // the resize below.
  typeCode(QStringLiteral("nope"));
  QTest::keyClick(edit(), Qt::Key_Return);
  ASSERT_TRUE(_sign.until([&] { return _screen->errorText().has_value(); }));
  const QRect phoneField = _screen->field()->geometry();
  // Phone: the 278-wide column, its bottom 130/852 of the height above the screen's bottom.
  EXPECT_EQ(phoneField.width(), 278);
  EXPECT_EQ(phoneField.height(), 56);
  EXPECT_NEAR(phoneField.center().x(), 393 / 2, 1);
  const QRect link = _screen->findChild<QWidget*>(QStringLiteral("code_entry_no_code_link"))->geometry();
  // QRect::bottom() is the last row inside the rectangle, hence the + 1. The link is the lowest
  // part of the column, so its edge is expected at 852 - 130 = 722.
  EXPECT_NEAR(link.bottom() + 1, 852 - 130, 2);
  _host.resize(test::kDesktop);
  EXPECT_EQ(edit()->text(), QStringLiteral("ZELK-NOPE"));
  EXPECT_TRUE(_screen->errorText().has_value());
  const QRect desktopField = _screen->field()->geometry();
  EXPECT_EQ(desktopField.width(), 380);
  EXPECT_EQ(desktopField.height(), 64);
  // The button shares the field's width of 380 and does not fill the 600 wide desktop column.
  EXPECT_EQ(button()->width(), 380);
  EXPECT_EQ(button()->height(), 72);
}

// The hint has the form a whole code takes in the field, three groups of four, and fits it.
TEST_F(CodeEntryScreenTest, TheHintShowsTheFormTheMaskForces) {
  for (const char* locale : {"en", "ru"}) {
    // Set before the screen is built, so its texts are created in this language.
    const ui::testing::ScopedLocale language{QString::fromLatin1(locale)};
    for (const QSize size : {test::kPhone, test::kDesktop}) {
      SCOPED_TRACE(std::string(locale) + " " + std::to_string(size.width()));
      delete _screen;
      _screen = new CodeEntryScreen;
      (void)_host.navigator->push(_screen, view::Transition::none());
      _host.resize(size);
      const auto* line = _screen->field()->lineEdit();
      QString filled = line->hint();
      // Only the Latin X is replaced. A lookalike letter from another alphabet in a translated
      // hint would stay, be dropped by format and fail the comparison.
      filled.replace(QLatin1Char('X'), QLatin1Char('A'));
      EXPECT_EQ(CodeMask::format(filled), filled) << line->hint().toStdString();
      // 5 for the prefix, 12 characters and 2 dashes make 19. The check above would also pass a
      // shorter hint such as ZELK-XXXX, so the length is tested on its own.
      EXPECT_EQ(filled.size(), 5 + CodeMask::kMaxCodeCharacters + 2);
      EXPECT_LE(QFontMetricsF(line->hintFont(), line).horizontalAdvance(line->hint()), line->width());
    }
  }
}

}  // namespace
}  // namespace zelk::screens

namespace zelk::screens {
namespace {

// Pictures of the screen in its main states, for a person to look at.
TEST_F(CodeEntryScreenTest, ReferencePictures) {
  for (const auto& s : ui::testing::kPictureCases) {
    const ui::testing::ScopedLocale language{QString::fromLatin1(s.locale)};
    delete _screen;
    _screen = new CodeEntryScreen;
    (void)_host.navigator->push(_screen, view::Transition::none());
    _host.resize(s.size);
    view::testing::flush();
    _screen->entrance().setValue(1);
    // The hero arrives from a worker thread; a picture taken earlier would lack it, and its late
    // arrival would repaint the background and upset the count below.
    ASSERT_TRUE(test::spinUntil([&] { return _screen->heroReady(); }, 10000)) << s.name;
    view::testing::flush();
    const QImage empty = test::grab(_screen);
    ui::testing::saveReference(empty, QStringLiteral("code_entry_empty_%1").arg(s.name));
    // Counted after the first grab, when the background has been painted with the hero in place.
    // The later grabs must leave the number as it is.
    const int backgrounds = _screen->backgroundRenders();
    typeCode(QStringLiteral("ab12cd34"));
    view::testing::flush();
    ui::testing::saveReference(test::grab(_screen), QStringLiteral("code_entry_typed_%1").arg(s.name));
    QTest::keyClick(edit(), Qt::Key_Return);
    ASSERT_TRUE(_sign.until([&] { return _screen->errorText().has_value(); }));
    view::testing::flush();
    const QImage error = test::grab(_screen);
    ui::testing::saveReference(error, QStringLiteral("code_entry_error_%1").arg(s.name));
    // Typing, the busy button and the error repaint over the kept frame and hero: a repaint
    // of them under the spinner used to scale the whole hero on the UI thread.
    EXPECT_EQ(_screen->backgroundRenders(), backgrounds) << s.name;
    // The error line is drawn in its red below the field.
    const QRect field = _screen->field()->geometry();
    bool red = false;
    // Looks through a band below the field, leaving out the rows next to its edge, and stops at
    // the first hit. Widget coordinates are used as pixel coordinates here, so the grab must have
    // one pixel per unit.
    for (int y = field.bottom() + 2; y < field.bottom() + 30 && !red; ++y) {
      for (int x = field.left(); x < field.right(); ++x) {
        const QColor c = error.pixelColor(x, y);
        // Loose limits around the error colour, whose channels are 229, 57 and 53, because
        // smoothed letter edges mix it with what lies behind.
        if (c.red() > 150 && c.green() < 90 && c.blue() < 90) {
          red = true;
          break;
        }
      }
    }
    EXPECT_TRUE(red) << s.name;
    EXPECT_NE(empty, error) << s.name;
  }
}

}  // namespace
}  // namespace zelk::screens
