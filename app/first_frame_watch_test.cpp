/*
 * Tests FirstFrameWatch with real widgets: the wait must end by the window's own paint, and
 * failing that by its limit. Elapsed time tells the two endings apart, with bounds kept well clear
 * of the limits.
 */
#include "app/first_frame_watch.h"
#include "testing/support/task_helpers.h"

#include <QElapsedTimer>
#include <QPaintEvent>
#include <QPainter>

#include <gtest/gtest.h>

namespace zelk::app {
namespace {

using namespace std::chrono_literals;

// A window whose paint is seen to have returned before the wait ends.
class PaintingWindow final : public QWidget {
 public:
  int paints = 0;
  bool paintReturned = false;

 protected:
  void paintEvent(QPaintEvent*) override {
    ++paints;
    QPainter(this).fillRect(rect(), Qt::darkBlue);
    // Set last, so the flag tells that the painting ran through, not just that it began.
    paintReturned = true;
  }
};

TEST(FirstFrameWatchTest, EndsOnceTheWindowsFirstPaintHasReturned) {
  PaintingWindow window;
  window.resize(200, 120);
  FirstFrameWatch watch(&window);
  window.show();
  QElapsedTimer clock;
  clock.start();
  testing::runTask(watch.wait(30s));
  EXPECT_TRUE(watch.drawn());
  EXPECT_EQ(window.paints, 1);
  EXPECT_TRUE(window.paintReturned);
  EXPECT_LT(clock.elapsed(), 20000) << "it waited for the limit";

  // Drawn already: the next wait ends at once.
  clock.restart();
  testing::runTask(watch.wait(30s));
  EXPECT_LT(clock.elapsed(), 20000);
}

TEST(FirstFrameWatchTest, APaintOfAnotherWindowIsNotTheFirstFrame) {
  QWidget window;
  PaintingWindow other;
  other.resize(100, 100);
  FirstFrameWatch watch(&window);
  other.show();
  QElapsedTimer clock;
  clock.start();
  testing::runTask(watch.wait(300ms));
  // Shows that the other window did paint, so drawn() stays false because of the window check and
  // not for lack of a paint.
  EXPECT_GE(other.paints, 1);
  EXPECT_FALSE(watch.drawn());
  // A default QTimer is coarse and may fire up to 5% early, at 285 ms for 300, which the bound of
  // 250 allows for.
  EXPECT_GE(clock.elapsed(), 250);
}

TEST(FirstFrameWatchTest, AWindowThatIsNeverShownHoldsTheWaitOnlyUntilTheLimit) {
  QWidget window;
  FirstFrameWatch watch(&window);
  QElapsedTimer clock;
  clock.start();
  testing::runTask(watch.wait(200ms));
  EXPECT_FALSE(watch.drawn());
  EXPECT_GE(clock.elapsed(), 150);
  // Settled: a later wait does not start the limit again.
  clock.restart();
  testing::runTask(watch.wait(30s));
  EXPECT_LT(clock.elapsed(), 20000);
}

}  // namespace
}  // namespace zelk::app
