/*
 * Reruns a view's layout function with a fresh scale through one event filter that sits on both
 * the view and its window. A parent change moves the window's filter first and lays out second, so
 * later resizes come from the new window. FormFactorSwitch passes the form factor to its base
 * class as an integer and casts it back for the builder.
 */
#include "app/core/utils/scale_layout.h"

#include <QEvent>

namespace zelk::ui {

ScaleLayout* ScaleLayout::install(QWidget* view, Layout layout) { return new ScaleLayout(view, std::move(layout)); }

ScaleLayout::ScaleLayout(QWidget* view, Layout layout) : QObject(view), _view(view), _layout(std::move(layout)) {
  view->installEventFilter(this);
  _watchWindow();
}

void ScaleLayout::relayout() {
  if (_view && _layout) {
    _layout(ResponsiveScale::of(_view));
  }
}

bool ScaleLayout::eventFilter(QObject* watched, QEvent* event) {
  if (watched == _view) {
    switch (event->type()) {
      case QEvent::ParentChange:
        _watchWindow();
        relayout();
        break;
      case QEvent::Resize:
      case QEvent::Show:
        relayout();
        break;
      default:
        break;
    }
  } else if (watched == _window && event->type() == QEvent::Resize) {
    relayout();
  }
  return QObject::eventFilter(watched, event);
}

void ScaleLayout::_watchWindow() {
  QWidget* window = _view ? _view->window() : nullptr;
  if (window == _window) {
    return;
  }
  // When the view is itself the window, the constructor's filter serves both roles; removing it
  // here would cut off the view's own events.
  if (_window && _window != _view) {
    _window->removeEventFilter(this);
  }
  _window = window;
  if (_window && _window != _view) {
    _window->installEventFilter(this);
  }
}

FormFactorSwitch::FormFactorSwitch(Builder build, QWidget* parent)
    : view::SizeClassSwitch(
          [](QSizeF size) { return static_cast<int>(ResponsiveScale(size.width(), size.height()).formFactor()); },
          [build = std::move(build)](int form) { return build ? build(static_cast<FormFactor>(form)) : nullptr; },
          parent) {}

}  // namespace zelk::ui
