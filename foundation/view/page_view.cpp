/*
 * Shows pages side by side and lets the user swipe between them. One fractional position drives
 * everything: 1.25 means page 1 has moved a quarter of the width to the left and page 2 follows
 * it. Jumps, animations and drags all go through _setPosition(), which lays out the frames, builds
 * pages as they come into view and reports a change of the nearest page. Mouse input arrives
 * through an application-wide event filter: a press starts tracking, a sideways move turns it into
 * a drag, and the release animates to a whole page.
 */
#include "foundation/view/page_view.h"

#include <QApplication>
#include <QMouseEvent>
#include <QStyleHints>

#include <algorithm>
#include <cmath>

namespace zelk::view {
namespace {

// A release faster than this (pixels per second) flicks to the next page.
constexpr double kFlingVelocity = 400.0;
// Samples older than this at the release do not count for the flick.
constexpr time::Duration kVelocityWindow{100};

}  // namespace

struct PageView::Slot {
  QPointer<QWidget> frame;
  QPointer<QWidget> page;
  QPointer<QWidget> standIn;
};

PageView::PageView(int count, PageBuilder builder, int initialPage, QWidget* parent, anim::FrameScheduler& scheduler,
                   time::Clock& clock)
    : QWidget(parent), _count(std::max(count, 0)), _builder(std::move(builder)), _scheduler(scheduler), _clock(clock) {
  setObjectName(QStringLiteral("pageView"));
  for (int i = 0; i < _count; ++i) {
    auto slot = std::make_unique<Slot>();
    slot->frame = new QWidget(this);
    slot->frame->setObjectName(QStringLiteral("pageSlot%1").arg(i));
    slot->frame->hide();
    _slots.push_back(std::move(slot));
  }
  _position = _count > 0 ? std::clamp(initialPage, 0, _count - 1) : 0;
  // Set before the first layout, so the initial page is not announced as a change.
  _reported = currentPage();
  // Mouse events go to the widgets inside the pages first, so a filter on this view alone would
  // miss those they take.
  qApp->installEventFilter(this);
  _layoutSlots();
}

// The animation listeners capture this view, so they are cancelled before its members go.
PageView::~PageView() {
  _values.cancel();
  _statuses.cancel();
}

int PageView::currentPage() const { return static_cast<int>(std::lround(_position)); }

bool PageView::isAnimating() const { return _controller && _controller->isAnimating(); }

QWidget* PageView::page(int index) const {
  return index >= 0 && index < _count ? _slots[static_cast<std::size_t>(index)]->page.data() : nullptr;
}

QWidget* PageView::standIn(int index) const {
  return index >= 0 && index < _count ? _slots[static_cast<std::size_t>(index)]->standIn.data() : nullptr;
}

void PageView::setStandIn(int index, QWidget* standIn) {
  if (index < 0 || index >= _count || !standIn) {
    delete standIn;
    return;
  }
  auto& slot = *_slots[static_cast<std::size_t>(index)];
  if (slot.standIn && slot.standIn != standIn) {
    slot.standIn->deleteLater();
  }
  slot.standIn = standIn;
  standIn->setParent(slot.frame);
  standIn->setGeometry(slot.frame->rect());
  standIn->show();
  standIn->raise();
  if (slot.page) {
    slot.page->hide();
  }
}

void PageView::clearStandIn(int index) {
  if (index < 0 || index >= _count) {
    return;
  }
  auto& slot = *_slots[static_cast<std::size_t>(index)];
  if (slot.standIn) {
    slot.standIn->hide();
    slot.standIn->deleteLater();
    slot.standIn = nullptr;
  }
  if (slot.page) {
    slot.page->show();
  }
  _layoutSlots();
}

void PageView::jumpToPage(int index) {
  if (_count == 0) {
    return;
  }
  _stopAnimation();
  _setPosition(std::clamp(index, 0, _count - 1));
}

void PageView::animateToPage(int index, time::Duration duration, anim::Curve curve) {
  if (_count == 0) {
    return;
  }
  _endDrag();
  _animate(std::clamp(index, 0, _count - 1), duration, std::move(curve));
}

// Stops any running animation first, so the new one starts from wherever the view is now. When
// there is no distance or no time, settled is emitted within the call; otherwise it waits for
// completion.
void PageView::_animate(double to, time::Duration duration, anim::Curve curve) {
  _stopAnimation();
  const double from = _position;
  if (from == to || duration.count() <= 0) {
    _setPosition(to);
    Q_EMIT settled(static_cast<int>(std::lround(to)));
    return;
  }
  _controller = std::make_unique<anim::AnimationController>(duration, _scheduler);
  _values = _controller->addListener(
      [this, from, to, curve](double t) { _setPosition(from + (to - from) * curve.transform(t)); });
  _statuses = _controller->addStatusListener([this, to](anim::AnimationStatus status) {
    if (status == anim::AnimationStatus::Completed) {
      Q_EMIT settled(static_cast<int>(std::lround(to)));
    }
  });
  _controller->forward();
}

// Listeners are cancelled before the stop, so an interrupted animation can neither move the view
// nor emit settled.
void PageView::_stopAnimation() {
  if (_controller) {
    _values.cancel();
    _statuses.cancel();
    _controller->stop();
  }
}

void PageView::_setPosition(double position) {
  _position = _count > 0 ? std::clamp(position, 0.0, static_cast<double>(_count - 1)) : 0.0;
  _layoutSlots();
  // The nearest page changes at the halfway point: going from 0 to 1, pageChanged(1) comes as the
  // position reaches 0.5, not on arrival.
  const int nearest = currentPage();
  if (nearest != _reported) {
    _reported = nearest;
    Q_EMIT pageChanged(nearest);
  }
}

void PageView::_layoutSlots() {
  const int w = width();
  const int h = height();
  for (int i = 0; i < _count; ++i) {
    auto& slot = *_slots[static_cast<std::size_t>(i)];
    const double distance = i - _position;
    // A page exactly one width away shows nothing, and the small margin keeps rounding errors from
    // counting it as in view. With a width of 400 and position 1.25, page 1 sits at -100, page 2
    // at 300, and page 0 is hidden.
    const bool inView = std::abs(distance) < 1.0 - 1e-9 && w > 0;
    if (!inView) {
      if (slot.frame->isVisibleTo(this)) {
        slot.frame->hide();
      }
      continue;
    }
    slot.frame->setGeometry(static_cast<int>(std::lround(distance * w)), 0, w, h);
    // Pages are built on first view and then kept. If the builder returns null, the next layout
    // that has the slot in view asks again.
    if (!slot.page && !slot.standIn && _builder) {
      slot.page = _builder(i);
      if (slot.page) {
        slot.page->setParent(slot.frame);
        slot.page->setGeometry(0, 0, w, h);
        slot.page->show();
      }
    }
    if (slot.page) {
      slot.page->setGeometry(0, 0, w, h);
    }
    if (slot.standIn) {
      slot.standIn->setGeometry(0, 0, w, h);
    }
    if (!slot.frame->isVisibleTo(this)) {
      slot.frame->show();
    }
  }
}

void PageView::resizeEvent(QResizeEvent*) { _layoutSlots(); }

void PageView::mousePressEvent(QMouseEvent* event) {
  // Presses that no page widget takes still start a drag.
  event->accept();
}

bool PageView::_inside(QObject* object) const {
  auto* widget = qobject_cast<QWidget*>(object);
  return widget && (widget == this || isAncestorOf(widget));
}

void PageView::_endDrag() {
  _tracking = false;
  _dragging = false;
  _samples.clear();
}

// Sees mouse events before their targets do. Returning false lets the page have the event, so taps
// work as usual; only moves and the release of a real drag are swallowed.
bool PageView::eventFilter(QObject* watched, QEvent* event) {
  const auto type = event->type();
  if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease) {
    return false;
  }
  if (_cancellingPress || !_inside(watched)) {
    return false;
  }
  auto* mouse = static_cast<QMouseEvent*>(event);
  const QPointF global = mouse->globalPosition();
  if (type == QEvent::MouseButtonPress) {
    if (mouse->button() != Qt::LeftButton) {
      return false;
    }
    // The same press travels up the parents; the first sight of it counts.
    if (_tracking && mouse->timestamp() == _pressTimestamp && global == _pressGlobal) {
      return false;
    }
    _endDrag();
    if (!_swipeEnabled || isAnimating() || _count < 2) {
      return false;
    }
    _tracking = true;
    _pressGlobal = global;
    _pressTimestamp = mouse->timestamp();
    _pressTarget = qobject_cast<QWidget*>(watched);
    _dragStartPosition = _position;
    return false;
  }
  if (!_tracking) {
    return false;
  }
  const QPointF delta = global - _pressGlobal;
  if (type == QEvent::MouseMove) {
    // The button was let go without a release being seen here, so tracking ends and later moves
    // don't drag.
    if (!(mouse->buttons() & Qt::LeftButton)) {
      _endDrag();
      return false;
    }
    if (!_dragging) {
      const int threshold = QApplication::styleHints()->startDragDistance();
      // With a threshold of 10, a move of (4, 12) is given up to the page, (12, 4) starts a drag,
      // and (6, 5) waits for more.
      if (std::abs(delta.y()) > threshold && std::abs(delta.y()) > std::abs(delta.x())) {
        _tracking = false;  // a vertical move belongs to the page
        return false;
      }
      if (std::abs(delta.x()) <= threshold) {
        return false;
      }
      _dragging = true;
      // The widget that got the press lets it go outside itself: no click.
      if (_pressTarget) {
        const QPointF away(-1e6, -1e6);
        QMouseEvent release(QEvent::MouseButtonRelease, away, away, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        // The release sent below passes through this same filter, which would take it for the end
        // of the drag; the flag lets it through.
        _cancellingPress = true;
        QApplication::sendEvent(_pressTarget, &release);
        _cancellingPress = false;
      }
    }
    _samples.push_back({_clock.elapsed(), global.x()});
    if (_samples.size() > 16) {
      _samples.erase(_samples.begin());
    }
    if (width() > 0) {
      // Measured from the position at the press, not added up move by move: 100 pixels to the left
      // at a width of 400 gives +0.25.
      _setPosition(_dragStartPosition - delta.x() / width());
    }
    return true;
  }
  // Release.
  if (!_dragging) {
    _endDrag();
    return false;
  }
  const auto now = _clock.elapsed();
  _samples.push_back({now, global.x()});
  double velocity = 0.0;  // pixels per second, positive to the right
  const auto first =
      std::find_if(_samples.begin(), _samples.end(), [now](const Sample& s) { return now - s.at <= kVelocityWindow; });
  // After a pause longer than the window, the release itself is the first sample that counts. No
  // time has passed since it, so the velocity stays zero and there is no division by zero.
  if (first != _samples.end() && now > first->at) {
    velocity = (global.x() - first->x) * 1000.0 / static_cast<double>((now - first->at).count());
  }
  // Clears the samples, so it has to come after the velocity is worked out from them.
  _endDrag();
  // From 1.25, a slow release goes back to 1, a flick to the left goes on to 2 and a flick to the
  // right goes to 1. The small margins keep a position that is a whole page but for rounding from
  // skipping to the next one.
  double target = std::round(_position);
  if (velocity <= -kFlingVelocity) {
    target = std::ceil(_position - 1e-9);
  } else if (velocity >= kFlingVelocity) {
    target = std::floor(_position + 1e-9);
  }
  _animate(target, kSettleDuration, anim::curves::easeOutCubic());
  return true;
}

}  // namespace zelk::view
