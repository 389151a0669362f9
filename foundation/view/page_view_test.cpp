/*
 * Drives a five-page view with synthetic mouse events and a virtual clock, so drags, flicks and
 * animations run without real waiting. The fixture records the index of each page the builder
 * makes, and the tests compare that list, the position and the signals after moving the clock by
 * hand. The view is 400 px wide, so 100 px of drag equals a quarter page.
 */
#include "foundation/view/page_view.h"

#include "foundation/time/virtual_clock.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace zelk::view {
namespace {

using namespace std::chrono_literals;

class PageViewTest : public ::testing::Test {
 protected:
  // Starts on page 2, which leaves pages to turn to on both sides. The view is never shown.
  void SetUp() override {
    view = std::make_unique<PageView>(
        5,
        [this](int i) {
          built.push_back(i);
          auto* page = new QWidget();
          page->setObjectName(QStringLiteral("page%1").arg(i));
          return page;
        },
        2, nullptr, scheduler, clock);
    view->resize(400, 300);
  }

  // A mouse event delivered the way the platform delivers it; `at` is in the
  // view's coordinates, since the pages move under the pointer.
  void mouse(QEvent::Type type, QWidget* target, QPoint at, Qt::MouseButtons buttons) {
    // Going through global coordinates keeps the pointer path steady: the target moves with its
    // page during a drag, so a fixed point in its own coordinates would move along with it.
    const QPointF global = view->mapToGlobal(QPointF(at));
    QMouseEvent event(type, target->mapFromGlobal(global), global, Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
  }

  // Drags from x0 to x1 over `target` in steps, `stepMs` apart on the clock.
  void drag(QWidget* target, int x0, int x1, int steps, int stepMs, bool release = true) {
    mouse(QEvent::MouseButtonPress, target, {x0, 100}, Qt::LeftButton);
    for (int i = 1; i <= steps; ++i) {
      clock.advance(std::chrono::milliseconds(stepMs));
      // Multiplying before dividing makes the last step land exactly on x1: from 200 to 150 in 3
      // steps gives 184, 167, 150.
      mouse(QEvent::MouseMove, target, {x0 + (x1 - x0) * i / steps, 100}, Qt::LeftButton);
    }
    if (release) {
      mouse(QEvent::MouseButtonRelease, target, {x1, 100}, Qt::NoButton);
    }
  }

  // The order matters: the scheduler and the view are given the clock, and members are destroyed
  // in reverse, so the view goes first.
  time::VirtualClock clock;
  anim::FrameScheduler scheduler{&clock};
  std::vector<int> built;
  std::unique_ptr<PageView> view;
};

TEST_F(PageViewTest, PagesAreBuiltWhenTheyComeIntoViewAndKeptAlive) {
  EXPECT_EQ(built, std::vector<int>{2});
  QSignalSpy changes(view.get(), &PageView::pageChanged);
  view->animateToPage(4, 300ms);
  clock.advance(320ms);
  EXPECT_EQ(view->currentPage(), 4);
  EXPECT_EQ(built, (std::vector<int>{2, 3, 4})) << "the pages passed on the way";
  // Page reports come as the nearest page changes, the way through included.
  ASSERT_EQ(changes.size(), 2);
  EXPECT_EQ(changes[0][0].toInt(), 3);
  EXPECT_EQ(changes[1][0].toInt(), 4);

  QPointer<QWidget> page2 = view->page(2);
  view->jumpToPage(2);
  EXPECT_EQ(built.size(), 3u) << "kept alive, not built again";
  // isVisibleTo() asks whether the page would show if the view did; isVisible() would be false
  // here for each page.
  EXPECT_TRUE(page2->isVisibleTo(view.get()));
  EXPECT_FALSE(view->page(4)->parentWidget()->isVisibleTo(view.get())) << "out of view: hidden";
}

TEST_F(PageViewTest, AStandInTakesAPagesPlaceWithoutBuildingIt) {
  auto* standIn = new QWidget();
  view->setStandIn(3, standIn);
  view->jumpToPage(3);
  EXPECT_EQ(view->page(3), nullptr);
  EXPECT_TRUE(standIn->isVisibleTo(view.get()));
  view->clearStandIn(3);
  EXPECT_NE(view->page(3), nullptr) << "built once the stand-in goes while it is in view";
}

TEST_F(PageViewTest, ADragFollowsThePointerAndSettlesOnTheNearestPage) {
  auto* page = view->page(2);
  // 100 px in a second leaves the view at 2.25, too slow for a flick, so the nearest page is still
  // 2.
  drag(page, 300, 200, 10, 100);  // a quarter page, slowly
  EXPECT_TRUE(view->isAnimating());
  clock.advance(300ms);
  EXPECT_DOUBLE_EQ(view->position(), 2.0) << "back to where it was";

  // Dragging left raises the position: 200 of 400 px takes it from 2 to 2.5.
  drag(page, 300, 100, 4, 40, false);  // half a page, held
  EXPECT_NEAR(view->position(), 2.5, 0.01);
  mouse(QEvent::MouseButtonRelease, page, {100, 100}, Qt::NoButton);
  clock.advance(300ms);
  EXPECT_EQ(view->currentPage(), 3);
}

TEST_F(PageViewTest, AQuickFlickTurnsThePageAndAPressedButtonIsNotClicked) {
  auto* page = view->page(2);
  auto* button = new QPushButton(QStringLiteral("tap"), page);
  button->setGeometry(0, 0, 400, 300);
  button->show();
  QSignalSpy clicks(button, &QPushButton::clicked);
  // This covers only an eighth of a page, and the nearest page to 2.125 is 2, so reaching page 3
  // depends on the speed alone.
  drag(button, 200, 150, 3, 10);  // 50 px in 30 ms
  clock.advance(300ms);
  EXPECT_EQ(view->currentPage(), 3);
  EXPECT_EQ(clicks.size(), 0);
  EXPECT_FALSE(button->isDown());

  // A tap without a drag still clicks.
  view->jumpToPage(2);
  mouse(QEvent::MouseButtonPress, button, {50, 50}, Qt::LeftButton);
  mouse(QEvent::MouseButtonRelease, button, {50, 50}, Qt::NoButton);
  EXPECT_EQ(clicks.size(), 1);
}

TEST_F(PageViewTest, NoSwipeStartsWhileAnAnimationRunsOrPastTheEnds) {
  view->animateToPage(4, 300ms);
  clock.advance(100ms);
  const double during = view->position();
  // The drag itself advances the clock by 50 ms and the animation goes on meanwhile, so the
  // position is compared with >= and not for equality.
  drag(view.get(), 300, 50, 5, 10);
  EXPECT_GE(view->position(), during) << "the drag moved nothing";
  clock.advance(300ms);
  EXPECT_EQ(view->currentPage(), 4);

  // Without the limit, 280 px to the left would give 4.7.
  drag(view->page(4), 300, 20, 5, 100, false);
  EXPECT_DOUBLE_EQ(view->position(), 4.0) << "no page after the last";
  mouse(QEvent::MouseButtonRelease, view->page(4), {20, 100}, Qt::NoButton);
  clock.advance(300ms);
  EXPECT_EQ(view->currentPage(), 4);
}

}  // namespace
}  // namespace zelk::view
