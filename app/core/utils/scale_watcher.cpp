/*
 * Reports changes of the window's size, and moves to another parent, through one event filter on
 * the widget and its window. Construction reports nothing, so the owner applies its first scale
 * itself.
 */
#include "app/core/utils/scale_watcher.h"

#include <QEvent>

namespace zelk::ui {

ScaleWatcher::ScaleWatcher(QWidget* widget, std::function<void()> onChange)
    : QObject(widget), _widget(widget), _onChange(std::move(onChange)) {
  widget->installEventFilter(this);
  _rewatch();
}

void ScaleWatcher::_rewatch() {
  QWidget* window = _widget ? _widget->window() : nullptr;
  if (window == _window) {
    return;
  }
  // A widget that is its own window keeps the constructor's filter, which also delivers its
  // ParentChange.
  if (_window && _window != _widget) {
    _window->removeEventFilter(this);
  }
  _window = window;
  if (_window && _window != _widget) {
    _window->installEventFilter(this);
  }
}

bool ScaleWatcher::eventFilter(QObject* watched, QEvent* event) {
  if (watched == _widget && event->type() == QEvent::ParentChange) {
    _rewatch();
    _onChange();
  } else if (watched == _window && event->type() == QEvent::Resize) {
    _onChange();
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace zelk::ui
