#include "foundation/view/size_class_switch.h"

#include "foundation/process/free_memory.h"

#include <QEvent>

namespace zelk::view {

SizeClassSwitch::SizeClassSwitch(Classifier classify, Builder build, QWidget* parent)
    : QWidget(parent), _classify(std::move(classify)), _build(std::move(build)) {
  _watchWindow();
}

QWidget* SizeClassSwitch::child() {
  if (_class < 0) {
    refresh();
  }
  return _child;
}

void SizeClassSwitch::refresh() {
  QWidget* w = window();
  const int next = _classify ? _classify(QSizeF(w->size())) : 0;
  if (next == _class && (_child || !_build)) {
    return;
  }
  _class = next;
  if (_child) {
    _child->hide();
    _child->deleteLater();
    // A whole set of pages went (the start pages, or one form factor's): their memory goes
    // back to the system.
    process::FreeMemory::releaseSoon(time::Clock::global());
  }
  _child = _build ? _build(next) : nullptr;
  if (_child) {
    _child->setParent(this);
    _child->setGeometry(rect());
    _child->show();
  }
}

bool SizeClassSwitch::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::ParentChange:
      _watchWindow();
      if (_class >= 0) {
        refresh();
      }
      break;
    case QEvent::Show:
      _watchWindow();
      refresh();
      break;
    default:
      break;
  }
  return QWidget::event(event);
}

bool SizeClassSwitch::eventFilter(QObject* watched, QEvent* event) {
  if (watched == _window && event->type() == QEvent::Resize && _class >= 0) {
    refresh();
  }
  return QWidget::eventFilter(watched, event);
}

void SizeClassSwitch::resizeEvent(QResizeEvent*) {
  // Hidden, the child waits for the show: Qt hands a hidden widget its resize while it draws an
  // ancestor offscreen (a cross-fade's picture, a grab) with updates switched off, and a child
  // made then keeps them off and never paints. The window of a switch that is itself the
  // window: its own resize is the window's.
  if (isVisible() && (window() == this || _class < 0)) {
    refresh();
  }
  if (_child) {
    _child->setGeometry(rect());
  }
}

void SizeClassSwitch::_watchWindow() {
  QWidget* w = window();
  if (w == _window) {
    return;
  }
  if (_window && _window != this) {
    _window->removeEventFilter(this);
  }
  _window = w;
  if (_window && _window != this) {
    _window->installEventFilter(this);
  }
}

void dropFocus(const QWidget* context) {
  if (!context) {
    return;
  }
  if (QWidget* focused = context->window()->focusWidget()) {
    focused->clearFocus();
  }
}

}  // namespace zelk::view
