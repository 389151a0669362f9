#include "app/core/widgets/buttons/tap_handler.h"

#include <QMouseEvent>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace zelk::ui {
namespace {

// Records what reaches it: the presses that passed through the control.
class Parent : public QWidget {
 public:
  int presses = 0;

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    ++presses;
    event->accept();
  }
};

// A 100 by 40 control beside its parent: targets 0 (left half) and 1 (right half) on the top
// 30 rows, the press taken but no target below them, and passing through right of x 100.
struct Fixture {
  Fixture() {
    parent.resize(200, 100);
    control = new QWidget(&parent);
    control->setGeometry(0, 0, 120, 40);
    handler = new TapHandler(control,
                             [](QPointF at) {
                               if (at.x() >= 100) return TapHandler::kPassThrough;
                               if (at.y() >= 30) return TapHandler::kNoTarget;
                               return at.x() < 50 ? 0 : 1;
                             },
                             {[this](int target, QPointF) { log.push_back("press " + std::to_string(target)); },
                              [this](int target, QPointF) { log.push_back("tap " + std::to_string(target)); },
                              [this](int target) { log.push_back("cancel " + std::to_string(target)); }});
    parent.show();
  }
  void press(QPoint at, Qt::MouseButton button = Qt::LeftButton) { QTest::mousePress(control, button, {}, at); }
  void release(QPoint at, Qt::MouseButton button = Qt::LeftButton) { QTest::mouseRelease(control, button, {}, at); }

  // First, so it outlives the control, which is hidden as the parent goes.
  std::vector<std::string> log;
  Parent parent;
  QWidget* control = nullptr;
  TapHandler* handler = nullptr;
};

using Log = std::vector<std::string>;

TEST(TapHandler, PressThenReleaseOnTheSameTargetTaps) {
  const struct {
    const char* name;
    QPoint down;
    QPoint up;
    Log expected;
  } cases[] = {
      {"on its target", {10, 10}, {20, 20}, {"press 0", "tap 0"}},
      {"second target", {70, 10}, {60, 5}, {"press 1", "tap 1"}},
      {"slid to the other target", {10, 10}, {70, 10}, {"press 0", "cancel 0"}},
      {"released outside the control", {10, 10}, {300, 300}, {"press 0", "cancel 0"}},
      {"pressed on no target", {10, 35}, {10, 10}, {}},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.press(c.down);
    f.release(c.up);
    EXPECT_EQ(f.log, c.expected) << c.name;
    EXPECT_FALSE(f.handler->isPressed()) << c.name;
  }
}

// Only a miss marked as such reaches the widgets beneath; a press on no target is still taken.
TEST(TapHandler, MissesPassThroughOnlyWhereTheControlSaysSo) {
  Fixture f;
  f.press({110, 10});
  EXPECT_EQ(f.parent.presses, 1);
  f.press({10, 35});
  EXPECT_EQ(f.parent.presses, 1);
  f.release({10, 35});
  f.press({10, 10});
  EXPECT_EQ(f.parent.presses, 1);
  EXPECT_EQ(f.handler->pressedTarget(), 0);
}

// Disabled, hidden or left mid-press: no release follows, so the press is cancelled then, and
// a later release taps nothing. A disabled control takes no press at all.
TEST(TapHandler, APressEndsWithoutATapWhenTheControlGoesAway) {
  const struct {
    const char* name;
    std::function<void(QWidget*)> meanwhile;
  } cases[] = {
      {"disabled", [](QWidget* w) { w->setEnabled(false); }},
      {"hidden", [](QWidget* w) { w->hide(); }},
      {"left",
       [](QWidget* w) {
         QEvent leave(QEvent::Leave);
         QCoreApplication::sendEvent(w, &leave);
       }},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.press({10, 10});
    c.meanwhile(f.control);
    QCoreApplication::processEvents();
    EXPECT_EQ(f.log, (Log{"press 0", "cancel 0"})) << c.name;
    f.release({10, 10});
    EXPECT_EQ(f.log, (Log{"press 0", "cancel 0"})) << c.name;
  }
  Fixture off;
  off.control->setEnabled(false);
  off.press({10, 10});
  off.release({10, 10});
  EXPECT_TRUE(off.log.empty());
}

// Destroyed mid-press, a control's own parts go before Qt hides it: the cancel never reaches them.
TEST(TapHandler, AControlDestroyedMidPressHearsNothing) {
  struct Control : QWidget {
    explicit Control(QWidget* parent) : QWidget(parent) {
      new TapHandler(this, TapHandler::wholeWidget(this), {{}, {}, [this](int) { cancels->push_back("cancel"); }});
    }
    std::unique_ptr<std::vector<std::string>> cancels = std::make_unique<std::vector<std::string>>();
  };
  QWidget parent;
  parent.resize(100, 100);
  auto* control = new Control(&parent);
  control->resize(50, 50);
  parent.show();
  QTest::mousePress(control, Qt::LeftButton, {}, QPoint(10, 10));
  delete control;
  QCoreApplication::processEvents();
  // Ends the press for QTest too, which keeps the button state between tests.
  QTest::mouseRelease(&parent, Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_TRUE(parent.findChildren<QWidget*>().isEmpty());
}

// A double click: the second press arrives as a double-click event and taps again. Other
// buttons tap nothing.
TEST(TapHandler, ADoubleClickTapsTwiceAndOtherButtonsNever) {
  Fixture f;
  f.press({10, 10});
  f.release({10, 10});
  QMouseEvent second(QEvent::MouseButtonDblClick, QPointF(10, 10), f.control->mapToGlobal(QPointF(10, 10)),
                     Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(f.control, &second);
  f.release({10, 10});
  EXPECT_EQ(f.log, (Log{"press 0", "tap 0", "press 0", "tap 0"}));

  Fixture right;
  right.press({10, 10}, Qt::RightButton);
  right.release({10, 10}, Qt::RightButton);
  EXPECT_TRUE(right.log.empty());
}

// With the keyboard focus, Space, Return and Enter tap target 0; without it, nothing.
TEST(TapHandler, KeysActivateTheFocusedControl) {
  Fixture f;
  f.control->setFocusPolicy(Qt::StrongFocus);
  auto* other = new QWidget(&f.parent);
  other->setFocusPolicy(Qt::StrongFocus);
  other->setGeometry(0, 60, 20, 20);
  other->show();
  f.parent.activateWindow();
  (void)QTest::qWaitForWindowActive(&f.parent, 2000);
  other->setFocus();
  if (!other->hasFocus()) {
    GTEST_SKIP() << "the platform gives no window focus here";
  }
  QTest::keyClick(f.control, Qt::Key_Space);
  EXPECT_TRUE(f.log.empty()) << "not focused";
  f.control->setFocus();
  for (const auto key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter, Qt::Key_A}) {
    QTest::keyClick(f.control, key);
  }
  EXPECT_EQ(f.log, (Log{"tap 0", "tap 0", "tap 0"}));
}

}  // namespace
}  // namespace zelk::ui
