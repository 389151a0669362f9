/*
 * Fits one child to the scope's whole area and passes the on/off switch to the ticker mode
 * installed on the scope itself.
 */
#include "foundation/view/ticker_scope.h"

#include "foundation/animation/widget_ticker_mode.h"

namespace zelk::view {

TickerScope::TickerScope(QWidget* child, QWidget* parent) : QWidget(parent), _mode(anim::installTickerMode(this)) {
  setChild(child);
}

void TickerScope::setChild(QWidget* child) {
  if (child == _child) {
    return;
  }
  if (_child) {
    // Hidden at once, since deleteLater takes effect only when the event loop runs again.
    _child->hide();
    _child->deleteLater();
  }
  _child = child;
  if (_child) {
    _child->setParent(this);
    _child->setGeometry(rect());
    // setParent hides a widget, so the child has to be shown again.
    _child->show();
  }
}

void TickerScope::setTickersEnabled(bool enabled) { _mode->setEnabled(enabled); }

bool TickerScope::tickersEnabled() const { return _mode->isEnabled(); }

void TickerScope::resizeEvent(QResizeEvent*) {
  if (_child) {
    _child->setGeometry(rect());
  }
}

}  // namespace zelk::view
