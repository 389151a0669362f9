#pragma once

#include "foundation/animation/animation_controller.h"
#include "foundation/time/clock.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace zelk::view {

// Pages side by side, one page as wide as the view, moved by a horizontal
// mouse drag (released, it settles on the nearest page or the next one in the
// direction of a quick flick), by a jump or by an animation. A page is built
// when it first comes into view and kept alive from then on; pages out of view
// are hidden, so they paint nothing.
//
// A drag starts over any child once the pointer has moved horizontally past the
// drag distance; the child that got the press then gets a release outside
// itself, so it does not take the drag as a click. No drag starts while an
// animation runs. No overscroll past the first or last page.
class PageView : public QWidget {
  Q_OBJECT

 public:
  using PageBuilder = std::function<QWidget*(int index)>;

  static constexpr time::Duration kSettleDuration{250};

  PageView(int count, PageBuilder builder, int initialPage = 0, QWidget* parent = nullptr,
           anim::FrameScheduler& scheduler = anim::FrameScheduler::global(),
           time::Clock& clock = time::Clock::global());
  ~PageView() override;

  [[nodiscard]] int count() const { return _count; }
  // In pages: 2.5 is halfway between pages 2 and 3.
  [[nodiscard]] double position() const { return _position; }
  // The nearest page.
  [[nodiscard]] int currentPage() const;
  [[nodiscard]] bool isAnimating() const;
  [[nodiscard]] bool isDragging() const { return _dragging; }

  void jumpToPage(int index);
  void animateToPage(int index, time::Duration duration = time::Duration{300},
                     anim::Curve curve = anim::curves::easeInOut());

  // The built page, or null when it has not come into view yet.
  [[nodiscard]] QWidget* page(int index) const;
  // Shows `standIn` (owned from now on) in the page's place without building or
  // showing the page itself, until cleared.
  void setStandIn(int index, QWidget* standIn);
  void clearStandIn(int index);
  [[nodiscard]] QWidget* standIn(int index) const;

  void setSwipeEnabled(bool enabled) { _swipeEnabled = enabled; }

 Q_SIGNALS:
  // The nearest page changed: during a drag, a jump or an animation.
  void pageChanged(int index);
  // An animation (of animateToPage or a drag's settling) reached its page.
  void settled(int index);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Slot;
  struct Sample {
    time::Duration at;
    double x;
  };

  void _setPosition(double position);
  void _layoutSlots();
  void _animate(double to, time::Duration duration, anim::Curve curve);
  void _stopAnimation();
  [[nodiscard]] bool _inside(QObject* object) const;
  void _endDrag();

  int _count;
  PageBuilder _builder;
  anim::FrameScheduler& _scheduler;
  time::Clock& _clock;
  double _position = 0.0;
  int _reported = 0;
  std::vector<std::unique_ptr<Slot>> _slots;

  std::unique_ptr<anim::AnimationController> _controller;
  async::Subscription _values;
  async::Subscription _statuses;

  bool _swipeEnabled = true;
  bool _tracking = false;
  bool _dragging = false;
  bool _cancellingPress = false;
  QPointF _pressGlobal;
  quint64 _pressTimestamp = 0;
  double _dragStartPosition = 0.0;
  QPointer<QWidget> _pressTarget;
  std::vector<Sample> _samples;
};

}  // namespace zelk::view
