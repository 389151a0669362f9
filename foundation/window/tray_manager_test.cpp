/*
 * Checks the rules of the tray menu through its real QMenu and the itemClicked signal. Models of
 * one shape must keep the action objects, another shape must wait for an open menu to close, and a
 * click counts only if the current model allows it.
 */
#include "foundation/window/tray_manager.h"

#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace zelk::window {
namespace {

// The keys stay fixed while the first label and flag vary, so any two of these models have the
// same shape.
TrayMenu menuOf(bool connectEnabled, const QString& connectLabel = QStringLiteral("Connect")) {
  return {TrayMenuItem{QStringLiteral("connect"), connectLabel, QStringLiteral("tip"), connectEnabled},
          TrayMenuItem::separatorItem(), TrayMenuItem{QStringLiteral("quit"), QStringLiteral("Quit"), {}, true}};
}

// Turns a menu into comparable text, such as "Connect(off)". A separator gives "-" whether enabled
// or not, so its flag needs a check of its own.
QStringList shapeOf(const QMenu* menu) {
  QStringList out;
  for (auto* action : menu->actions()) {
    out << (action->isSeparator() ? QStringLiteral("-")
                                  : action->text() + (action->isEnabled() ? QString() : QStringLiteral("(off)")));
  }
  return out;
}

TEST(TrayManagerTest, SameShapeIsUpdatedInPlace) {
  TrayManager tray;
  tray.setMenu(menuOf(false));
  const auto before = tray.menu()->actions();
  EXPECT_EQ(shapeOf(tray.menu()), (QStringList{"Connect(off)", "-", "Quit"}));
  EXPECT_FALSE(before[1]->isEnabled()) << "a separator is never enabled";

  tray.setMenu(menuOf(true, QStringLiteral("Подключить")));
  EXPECT_EQ(tray.menu()->actions(), before) << "the actions are the same objects";
  EXPECT_EQ(shapeOf(tray.menu()), (QStringList{"Подключить", "-", "Quit"}));
  EXPECT_EQ(before[0]->toolTip(), QStringLiteral("tip"));
  EXPECT_EQ(before[0]->objectName(), QStringLiteral("trayAction_connect"));
}

// Replacing the actions of an open menu closes it under the pointer: a new shape waits.
TEST(TrayManagerTest, ReshapeWaitsUntilTheOpenMenuHasClosed) {
  TrayManager tray;
  tray.setMenu(menuOf(true));
  tray.menu()->popup(QPoint(10, 10));
  // The menu must really be open, or the new shape would be applied at once.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(tray.menu()));
  const auto before = tray.menu()->actions();

  TrayMenu reshaped = menuOf(false);
  // A fourth entry makes the sizes differ, so an update in place is ruled out.
  reshaped.push_back(TrayMenuItem{QStringLiteral("open"), QStringLiteral("Open"), {}, true});
  tray.setMenu(reshaped);
  EXPECT_EQ(tray.menu()->actions(), before);
  EXPECT_TRUE(tray.menu()->isVisible());
  EXPECT_EQ(tray.menuModel(), reshaped);

  tray.menu()->hide();
  // The rebuild is queued when the menu hides, so this check keeps the event loop running until
  // the new shape appears.
  QTRY_COMPARE(shapeOf(tray.menu()), (QStringList{"Connect(off)", "-", "Quit", "Open"}));
}

TEST(TrayManagerTest, ClicksAreReadAgainstTheModelOfTheirMoment) {
  TrayManager tray;
  QSignalSpy clicked(&tray, &TrayManager::itemClicked);
  tray.setMenu(menuOf(true));
  // Stays valid across the next setMenu, because a model of the same shape keeps its actions.
  QAction* connectAction = tray.menu()->actions()[0];

  connectAction->trigger();
  ASSERT_EQ(clicked.count(), 1);
  EXPECT_EQ(clicked.takeFirst().at(0).toString(), QStringLiteral("connect"));

  // A click queued before the item was disabled is stale.
  tray.setMenu(menuOf(false));
  // QAction::trigger does nothing on a disabled action. Enabled by hand, the click gets as far as
  // activate, where the model turns it down.
  connectAction->setEnabled(true);
  connectAction->trigger();
  tray.activate(QStringLiteral("connect"));
  tray.activate(QStringLiteral("nothing"));
  EXPECT_EQ(clicked.count(), 0);

  // An enabled entry still reports, so the silence above comes from the model and not from a dead
  // signal.
  tray.activate(QStringLiteral("quit"));
  EXPECT_EQ(clicked.count(), 1);
}

}  // namespace
}  // namespace zelk::window
