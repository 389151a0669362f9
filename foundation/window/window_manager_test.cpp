/*
 * Checks the close decision, the teardown and the visibility rule of WindowManager on real
 * widgets, so a QApplication must exist before the tests run. The parameterised test closes a
 * window under different settings and counts the signals with spies. The other tests drive
 * destroy() and the show, hide and minimise path.
 */
#include "foundation/window/window_manager.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace zelk::window {
namespace {

struct CloseCase {
  const char* name;
  bool preventClose;
  bool wayBack;
  bool expectPrevented;
};

class WindowCloseTest : public ::testing::TestWithParam<CloseCase> {};

// The close button never closes the window itself; it either hides to the tray or quits.
TEST_P(WindowCloseTest, CloseButtonHidesOnlyWhenThereIsAWayBack) {
  const auto& c = GetParam();
  auto* window = new QWidget;
  WindowManager manager(window);
  manager.setPreventClose(c.preventClose);
  manager.setWayBack([&c] { return c.wayBack; });
  QSignalSpy prevented(&manager, &WindowManager::closePrevented);
  QSignalSpy requested(&manager, &WindowManager::closeRequested);
  manager.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));

  // close() returns false because the filter ignored the event, and no listener is connected here
  // that would hide the window.
  EXPECT_FALSE(window->close());
  EXPECT_TRUE(window->isVisible()) << "the listener decides, not the close event";
  EXPECT_EQ(prevented.count(), c.expectPrevented ? 1 : 0);
  EXPECT_EQ(requested.count(), c.expectPrevented ? 0 : 1);
  // Deleted while the manager still lives: its QPointer turns null, so the destructor skips
  // removing the filter.
  delete window;
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowCloseTest,
                         ::testing::Values(CloseCase{"trayShown", true, true, true},
                                           CloseCase{"noTray", true, false, false},
                                           CloseCase{"notPrevented", false, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WindowManagerTest, DestroyClosesAndDeletesWithoutSignals) {
  QPointer<QWidget> window = new QWidget;
  WindowManager manager(window);
  manager.setPreventClose(true);
  QSignalSpy prevented(&manager, &WindowManager::closePrevented);
  QSignalSpy requested(&manager, &WindowManager::closeRequested);
  manager.show();
  manager.destroy();
  // The widget still exists at this point, so it is the _destroying flag that makes the second
  // call return early.
  manager.destroy();
  EXPECT_FALSE(window->isVisible());
  // No event loop runs in this test, so the deferred delete is delivered by hand.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(window.isNull());
  EXPECT_EQ(prevented.count() + requested.count(), 0);
  manager.show();  // a gone window is ignored
  EXPECT_FALSE(manager.isVisible());
}

TEST(WindowManagerTest, HiddenAndMinimisedCountAsNotVisible) {
  QWidget window;
  WindowManager manager(&window);
  EXPECT_FALSE(manager.isVisible());
  manager.show();
  EXPECT_TRUE(manager.isVisible());
  manager.hide();
  EXPECT_FALSE(manager.isVisible());
  window.showMinimized();
  EXPECT_FALSE(manager.isVisible());
  // The window is minimised here, so show() takes its showNormal() branch.
  manager.show();
  EXPECT_TRUE(manager.isVisible());
}

}  // namespace
}  // namespace zelk::window
