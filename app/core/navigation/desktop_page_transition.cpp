/*
 * Slides between tabs that are all built up front, by moving their slots in an offstage stack.
 * setIndex records the outgoing tab in _previous and starts the controller, whose values reach
 * _apply until the completed status clears _previous and takes the old tab off stage.
 */
#include "app/core/navigation/desktop_page_transition.h"

#include "foundation/animation/curves.h"
#include "foundation/view/offstage_stack.h"

#include <cmath>

namespace zelk::app {

DesktopPageTransition::DesktopPageTransition(int index, Order order, TabBuilder buildTab, int tabCount, QWidget* parent,
                                             anim::FrameScheduler& scheduler)
    : QWidget(parent),
      _index(index),
      _order(std::move(order)),
      _stack(new view::OffstageStack(this)),
      _controller(kDuration, scheduler) {
  setObjectName(QStringLiteral("desktop_page_transition"));
  for (int i = 0; i < tabCount; ++i) {
    _stack->addChild(buildTab(i));
  }
  _values = _controller.addListener([this](double t) { _apply(t); });
  _statuses = _controller.addStatusListener([this](anim::AnimationStatus status) {
    if (status == anim::AnimationStatus::Completed) {
      // Cleared first, since _onStage and _apply both read it: the old tab leaves the stage and
      // the current one lands at exactly 0.
      _previous.reset();
      _onStage();
      _apply(1.0);
    }
  });
  _onStage();
}

DesktopPageTransition::~DesktopPageTransition() {
  _values.cancel();
  _statuses.cancel();
}

QWidget* DesktopPageTransition::tab(int index) const { return _stack->child(index); }

void DesktopPageTransition::setIndex(int index) {
  if (index == _index || index < 0 || index >= _stack->count()) {
    return;
  }
  _direction = _order(index) > _order(_index) ? 1 : -1;
  // During a running slide the tab still coming in becomes the outgoing one, and the slide starts
  // over from 0.
  _previous = _index;
  _index = index;
  _onStage();
  _controller.forward(0.0);
  _apply(0.0);
}

void DesktopPageTransition::resizeEvent(QResizeEvent*) {
  _stack->setGeometry(rect());
  // Offsets depend on the height, so a resize in mid-slide places both tabs again at the same
  // progress.
  _apply(_controller.isAnimating() ? _controller.value() : 1.0);
}

void DesktopPageTransition::_apply(double t) {
  // The two tabs stay one page height apart, give or take rounding: at height 800, direction 1 and
  // eased 0.25 the new tab is at 600 and the old one at -200.
  const double eased = anim::curves::easeInOut().transform(t);
  const int h = height();
  const bool moving = _previous.has_value();
  if (auto* current = _stack->slot(_index)) {
    current->move(0, moving ? static_cast<int>(std::lround(_direction * (1.0 - eased) * h)) : 0);
  }
  if (moving) {
    if (auto* outgoing = _stack->slot(*_previous)) {
      outgoing->move(0, static_cast<int>(std::lround(-_direction * eased * h)));
    }
  }
}

void DesktopPageTransition::_onStage() {
  QList<int> onstage;
  if (_previous) {
    onstage.append(*_previous);
  }
  onstage.append(_index);
  _stack->setOnstage(onstage);
}

}  // namespace zelk::app
