/*
 * Checks the page stack from the outside: which page is on top, what each closed page answers,
 * what is shown beneath, and when widgets are deleted. The fixture's navigator runs on a virtual
 * clock, so a transition moves only when a test advances that clock, while answers and deferred
 * deletions also need the event loop. Tests therefore look at three separate moments: right after
 * a call, after events are delivered, and after settle(). Pages are held in QPointers where a test
 * has to see them being deleted.
 */
#include "foundation/view/navigator.h"

#include "foundation/animation/widget_ticker_mode.h"
#include "foundation/process/free_memory.h"
#include "foundation/time/virtual_clock.h"
#include "foundation/view/view_test_support.h"

#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

namespace zelk::view {
namespace {

using namespace std::chrono_literals;
using testing::await;
using testing::flush;

// Collects the navigator's warnings.
class LogCapture {
 public:
  // A Qt message handler is a plain function pointer, so the lambda can't capture this object and
  // writes to a shared static list instead. Clearing it here keeps lines from an earlier capture
  // out of the new one. Since the list is shared, two captures must not overlap.
  LogCapture() {
    _lines().clear();
    _previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& text) { _lines().append(text); });
  }
  // Puts back the handler that was there before, so messages logged after the scope ends don't
  // land in the list.
  ~LogCapture() { qInstallMessageHandler(_previous); }
  [[nodiscard]] QStringList lines() const { return _lines(); }

 private:
  static QStringList& _lines() {
    static QStringList lines;
    return lines;
  }
  QtMessageHandler _previous;
};

// Member order matters: the scheduler holds the clock's address and the navigator uses the
// scheduler, so each is built after what it needs and destroyed before it. The root page belongs
// to the navigator once SetUp() pushes it; the fixture only watches it through a QPointer.
class NavigatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    navigator.resize(400, 300);
    // Without a transition the root is in place at once, so every fixture test starts at depth 1
    // with nothing moving.
    navigator.push(root, Transition::none());
  }

  // Runs the clock past any transition and delivers what it posted.
  void settle() {
    clock.advance(400ms);
    flush();
  }

  // The widget has no parent, so whoever receives it must take ownership, as push() and
  // showModal() do.
  static QWidget* page(const char* name) {
    auto* w = new QWidget();
    w->setObjectName(QLatin1String(name));
    return w;
  }

  time::VirtualClock clock;
  anim::FrameScheduler scheduler{&clock};
  Navigator navigator{nullptr, scheduler};
  QPointer<QWidget> root = page("root");
};

TEST_F(NavigatorTest, PushThenPopAnswersTheCallerFromTheEventLoop) {
  QPointer<QWidget> next = page("next");
  auto answer = await(navigator.push(next));
  EXPECT_EQ(navigator.top(), next);
  EXPECT_EQ(navigator.depth(), 2);
  EXPECT_TRUE(navigator.isTransitioning());
  EXPECT_TRUE(root->isVisibleTo(&navigator)) << "shown beneath the incoming page";
  settle();
  EXPECT_FALSE(navigator.isTransitioning());
  // The check is on the page's parent, because the navigator hides the frame around the page and
  // not the page itself. isVisibleTo() gives an answer even though the navigator window is not
  // shown in this test.
  EXPECT_FALSE(root->parentWidget()->isVisibleTo(&navigator)) << "covered once the page is in place";

  EXPECT_TRUE(navigator.pop(next, 42));
  EXPECT_FALSE(answer->done) << "never answered inside pop()";
  EXPECT_EQ(navigator.top(), root);
  EXPECT_TRUE(root->parentWidget()->isVisibleTo(&navigator));
  // Runs the event loop without moving the virtual clock: the answer arrives while the closed page
  // is still on its way out, which shows that delivery doesn't wait for the transition.
  QCoreApplication::processEvents();
  ASSERT_TRUE(answer->done);
  EXPECT_EQ(answer->value, QVariant(42));
  EXPECT_TRUE(next) << "plays its way out before it goes";
  // The counter is shared by the whole process, so the test compares it with a starting value and
  // not with zero.
  const int releases = process::FreeMemory::releases();
  settle();
  EXPECT_FALSE(next) << "deleted later";
  // Its memory goes back to the system once things settle.
  clock.advance(process::FreeMemory::kSettle);
  EXPECT_EQ(process::FreeMemory::releases(), releases + 1);
}

// Double taps: the second pop of a page finds it closing and does nothing, so
// it can never close the page beneath; the last page is never popped.
TEST_F(NavigatorTest, APopClosesOnlyItsOwnPageOnce) {
  auto* first = page("first");
  auto* second = page("second");
  // The stack is now root, first, second, at depth 3. The taps below take it to 2 once and leave
  // it there.
  navigator.push(first);
  navigator.push(second);
  settle();
  const struct {
    const QWidget* page;
    bool closes;
    int depthAfter;
  } taps[] = {
      {first, false, 3},   // not on top
      {second, true, 2},   // its own page
      {second, false, 2},  // already closing
      {second, false, 2},  // and again after it went
  };
  int step = 0;
  for (const auto& tap : taps) {
    EXPECT_EQ(navigator.pop(tap.page), tap.closes) << step;
    EXPECT_EQ(navigator.depth(), tap.depthAfter) << step;
    // Settling after the third tap lets the closed page finish leaving. The third tap thus meets a
    // page that is still closing, and the fourth one that the navigator no longer has.
    if (step == 2) {
      settle();
    }
    ++step;
  }
  EXPECT_EQ(navigator.top(), first);
  EXPECT_TRUE(navigator.pop(first));
  EXPECT_FALSE(navigator.pop(root.data())) << "the last page stays";
  EXPECT_EQ(navigator.top(), root);
}

TEST_F(NavigatorTest, PopPageOfFindsThePageOfAWidgetDeepInside) {
  auto* page1 = page("page1");
  // The button sits two levels below the page, so the lookup has to climb through a plain widget
  // before it reaches the page.
  auto* button = new QWidget(new QWidget(page1));
  navigator.push(page1);
  EXPECT_EQ(Navigator::of(button), &navigator);
  EXPECT_EQ(navigator.pageOf(button), page1);
  EXPECT_TRUE(Navigator::popPageOf(button, QStringLiteral("done")));
  EXPECT_FALSE(Navigator::popPageOf(button)) << "a second tap during its way out";
  EXPECT_EQ(navigator.top(), root);
  // This widget has no navigator above it, so of() gives null and popPageOf() must cope with that
  // by returning false.
  QWidget outside;
  EXPECT_EQ(Navigator::of(&outside), nullptr);
  EXPECT_FALSE(Navigator::popPageOf(&outside));
}

TEST_F(NavigatorTest, NamedRoutesComeFromTheTableAndAnUnknownNameOpensNothing) {
  // Counts the builder's calls: one for the known route, and still one after all the unknown
  // names.
  int built = 0;
  RouteTable routes;
  routes.add(QStringLiteral("/premium"), [&] {
    ++built;
    return page("premium");
  });
  navigator.setRoutes(routes);

  navigator.pushNamed(QStringLiteral("/premium"));
  EXPECT_EQ(built, 1);
  EXPECT_EQ(navigator.top()->objectName(), QStringLiteral("premium"));
  EXPECT_EQ(navigator.routeNameOf(navigator.top()), QStringLiteral("/premium"));

  // "/premium/tariff" extends a registered name, so it also shows that routes match in full and
  // not by their beginning.
  for (const auto* name : {"/access-code", "/premium/tariff", ""}) {
    // A fresh capture for each name makes the expected count of one warning apply to that name
    // alone.
    LogCapture log;
    auto answer = await(navigator.pushNamed(QString::fromLatin1(name)));
    // No flush comes before this check: with no page opened there is no close to wait for. The
    // depth stays at 2, root plus the premium page.
    EXPECT_TRUE(answer->done) << name;
    EXPECT_EQ(answer->value, std::nullopt);
    EXPECT_EQ(navigator.depth(), 2) << name;
    ASSERT_EQ(log.lines().size(), 1) << name;
    EXPECT_TRUE(log.lines().front().contains(QString::fromLatin1(name))) << log.lines().front().toStdString();
  }
  EXPECT_EQ(built, 1);
}

TEST_F(NavigatorTest, CoveredPagesAreHiddenAndTheirTickersMuted) {
  auto* tab = new QWidget(root);
  anim::AnimationController loop(1000ms, scheduler);
  // The loop follows the ticker mode of a widget inside the root page, so isMuted() reveals what
  // the navigator does to the tickers of a covered page.
  loop.setTickerMode(anim::installTickerMode(tab));
  loop.repeat();
  EXPECT_FALSE(loop.isMuted());

  auto* cover = page("cover");
  navigator.push(cover);
  EXPECT_FALSE(loop.isMuted()) << "still seen while the cover comes in";
  settle();
  EXPECT_TRUE(loop.isMuted());
  EXPECT_FALSE(root->isVisible());

  // Under a modal page the page stays shown and runs.
  navigator.pop(cover);
  settle();
  EXPECT_FALSE(loop.isMuted());
  auto* dialog = page("dialog");
  navigator.showModal(dialog);
  settle();
  EXPECT_FALSE(loop.isMuted());
  EXPECT_TRUE(root->parentWidget()->isVisibleTo(&navigator));
  loop.stop();
}

// Each row closes the dialog in a different way, and the same loop then checks the answer and the
// deletion. In the first row the second pop() is refused, so the expected answer stays true
// although false was offered later.
TEST_F(NavigatorTest, AModalPageAnswersExactlyOnce) {
  const struct {
    const char* name;
    std::function<void(Navigator&, QWidget*)> close;
    PageAnswer expected;
  } cases[] = {
      {"confirmed, then a late second answer",
       [](Navigator& n, QWidget* d) {
         EXPECT_TRUE(n.pop(d, true));
         EXPECT_FALSE(n.pop(d, false));
       },
       QVariant(true)},
      {"Escape", [](Navigator&, QWidget* d) { QTest::keyClick(d, Qt::Key_Escape); }, std::nullopt},
      {"the page beneath replaced",
       [](Navigator& n, QWidget*) { n.pushAndRemoveAll(page("fresh"), Transition::none()); }, std::nullopt},
      {"the page beneath deleted", [](Navigator& n, QWidget*) { delete n.pages().front(); }, std::nullopt},
  };
  for (const auto& c : cases) {
    // A row may leave the stack empty, as deleting the bottom page does, and a modal page needs
    // one beneath it. This refills the stack for whichever row comes next.
    if (!navigator.top()) {
      navigator.push(page("base"), Transition::none());
    }
    QPointer<QWidget> dialog = page("dialog");
    // The options are given by position: barrier colour, dismissOnBarrier, dismissOnEscape,
    // transition. Escape must stay enabled here or its row would never close the dialog.
    auto answer = await(navigator.showModal(dialog, {QColor(0, 0, 0, 128), false, true, Transition::fade()}));
    settle();
    c.close(navigator, dialog);
    settle();
    EXPECT_TRUE(answer->done) << c.name;
    EXPECT_EQ(answer->value, c.expected) << c.name;
    EXPECT_FALSE(dialog) << c.name;
  }
}

TEST_F(NavigatorTest, ABarrierClickDismissesOnlyWhenAskedTo) {
  for (bool dismiss : {false, true}) {
    auto* dialog = page("dialog");
    auto answer = await(navigator.showModal(dialog, {QColor(0, 0, 0, 128), dismiss, true, Transition::none()}));
    // The dialog has no child widgets, so nothing on it takes the click and it counts as a click
    // on the barrier.
    QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(5, 5));
    flush();
    EXPECT_EQ(answer->done, dismiss);
    EXPECT_EQ(navigator.top() == dialog, !dismiss);
    // When the click is ignored the dialog is still open, so it is popped without a value. Both
    // passes then end in none, and the second starts again from the root alone.
    if (!dismiss) {
      navigator.pop(dialog);
      flush();
    }
    EXPECT_EQ(answer->value, std::nullopt);
  }
}

TEST_F(NavigatorTest, AWidgetBeneathAModalPageCannotTakeTheFocus) {
  navigator.show();
  navigator.activateWindow();
  // Keyboard focus needs an active window, so this test shows a real one and waits for it.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&navigator));
  auto* field = new QLineEdit(root);
  field->show();
  field->setFocus();
  ASSERT_TRUE(field->hasFocus());
  auto* dialog = page("dialog");
  navigator.showModal(dialog, {QColor(), false, true, Transition::none()});
  EXPECT_FALSE(field->hasFocus()) << "the modal page takes the keyboard";
  // No events run between this call and the check, so the navigator has to take the focus back
  // within the focus change itself.
  field->setFocus();
  EXPECT_FALSE(field->hasFocus());
  // The key goes to whichever widget holds the focus, not to the dialog by name, so the pop also
  // proves that the focus is inside the modal page.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_EQ(navigator.top(), root) << "Escape reaches the modal page";
  field->setFocus();
  EXPECT_TRUE(field->hasFocus());
}

TEST_F(NavigatorTest, ReplacingAndPoppingToTheFirstAnswerEveryClosedPageWithNone) {
  auto a = await(navigator.push(page("a")));
  auto b = await(navigator.push(page("b")));
  auto c = await(navigator.push(page("c")));
  settle();
  navigator.popUntilFirst();
  flush();
  for (const auto& answer : {a, b, c}) {
    EXPECT_TRUE(answer->done);
    EXPECT_EQ(answer->value, std::nullopt);
  }
  EXPECT_EQ(navigator.top(), root);
  EXPECT_EQ(navigator.depth(), 1);

  QPointer<QWidget> oldRoot = root.data();
  // Despite its name, this is the answer of page "d", pushed over the root. Both pages go when
  // "home" replaces them, while "d" is still coming in.
  auto rootAnswer = await(navigator.push(page("d")));
  auto* home = page("home");
  navigator.pushAndRemoveAll(home);
  // The list changes at once, but the removed pages stay alive until the new one is in place.
  EXPECT_EQ(navigator.pages(), QList<QWidget*>{home});
  EXPECT_TRUE(oldRoot) << "drawn beneath the new page until it is in place";
  settle();
  EXPECT_FALSE(oldRoot);
  EXPECT_TRUE(rootAnswer->done);
  EXPECT_FALSE(navigator.pop(home)) << "the only page";
}

TEST_F(NavigatorTest, APageDeletedFromOutsideLeavesTheStackAndAnswersNone) {
  QPointer<QWidget> gone = page("gone");
  auto answer = await(navigator.push(gone));
  settle();
  // The widget is deleted without pop(), so the navigator has to notice it by itself, answer none
  // and uncover the root. The test doesn't advance the clock for this.
  delete gone.data();
  flush();
  EXPECT_TRUE(answer->done);
  EXPECT_EQ(navigator.top(), root);
  EXPECT_TRUE(root->parentWidget()->isVisibleTo(&navigator));
}

// Works without the fixture because the navigator itself must be deleted midway. The answer's
// state is shared with the awaiting task, so it can still be completed and read afterwards.
TEST(NavigatorLifetime, ANavigatorThatGoesAwayAnswersNone) {
  auto* navigator = new Navigator();
  navigator->push(new QWidget(), Transition::none());
  auto answer = await(navigator->push(new QWidget(), Transition::none()));
  delete navigator;
  flush();
  EXPECT_TRUE(answer->done);
  EXPECT_EQ(answer->value, std::nullopt);
}

TEST_F(NavigatorTest, APopDuringThePushReversesFromWhereItIs) {
  QPointer<QWidget> next = page("next");
  navigator.push(next);
  clock.advance(100ms);
  EXPECT_TRUE(navigator.pop(next));
  // The push had run for 100 ms, so reversing from there has about 100 ms to undo and 150 ms is
  // enough. Playing a full exit from the end position would still be under way.
  clock.advance(150ms);
  flush();
  EXPECT_FALSE(next) << "back out in less than the whole duration";
  EXPECT_EQ(navigator.top(), root);
}

}  // namespace
}  // namespace zelk::view
