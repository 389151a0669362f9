/*
 * Filters a widget's mouse, key and state events and turns them into pressed, tapped and cancelled
 * calls. A press runs the hit test and stores the target; the release runs it again and compares.
 * The stored target is the only state between events, and whatever ends the press clears it before
 * a callback runs, so one press cannot end twice.
 */
#include "app/core/widgets/buttons/tap_handler.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMetaObject>
#include <QMouseEvent>

#include <utility>

namespace zelk::ui {

TapHandler::HitTest TapHandler::wholeWidget(const QWidget* widget) {
  return [widget](QPointF at) { return QRectF(widget->rect()).contains(at) ? 0 : kPassThrough; };
}

TapHandler::HitTest TapHandler::area(std::function<bool(QPointF)> inside, bool takeMisses) {
  // With `takeMisses` a miss gives kNoTarget, so the press is swallowed; without it kPassThrough
  // hands it on.
  return [inside = std::move(inside), takeMisses](QPointF at) {
    return inside(at) ? 0 : takeMisses ? kNoTarget : kPassThrough;
  };
}

TapHandler::TapHandler(QWidget* widget, HitTest hit, Callbacks callbacks)
    : QObject(widget), _widget(widget), _hit(std::move(hit)), _callbacks(std::move(callbacks)) {
  widget->installEventFilter(this);
}

TapHandler::TapHandler(QWidget* widget, HitTest hit, std::function<void()> tapped)
    : TapHandler(widget, std::move(hit), Callbacks{{}, [tapped = std::move(tapped)](int, QPointF) { tapped(); }, {}}) {}

bool TapHandler::eventFilter(QObject* watched, QEvent* event) {
  if (watched != _widget) {
    return false;
  }
  switch (event->type()) {
    // A double click arrives instead of its second press, and counts as one.
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      // Returning false leaves the event to the widget's own handling.
      if (mouse->button() != Qt::LeftButton || !_widget->isEnabled()) {
        return false;
      }
      const int target = _hit(mouse->position());
      if (target == kPassThrough) {
        // Both steps are needed: returning true keeps the widget's own press handler from running,
        // and the ignored event makes Qt offer the press to the parent.
        mouse->ignore();
        return true;
      }
      mouse->accept();
      // kNoTarget is stored too, so that the matching release is swallowed as well.
      _pressed = target;
      if (target >= 0 && _callbacks.pressed) {
        _callbacks.pressed(target, mouse->position());
      }
      return true;
    }
    case QEvent::MouseButtonRelease: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      // This tests whether a press is held, not its target: a stored 0 or -1 both count as held.
      if (mouse->button() != Qt::LeftButton || !_pressed) {
        return false;
      }
      mouse->accept();
      // Emptied before the callbacks, so an event they trigger, such as disabling the widget,
      // finds no press to cancel again.
      const int target = *std::exchange(_pressed, std::nullopt);
      if (target < 0) {
        return true;
      }
      // The owner may rebuild or drop the widget in its callback: copies are called.
      if (_hit(mouse->position()) == target) {
        if (const auto tapped = _callbacks.tapped) {
          tapped(target, mouse->position());
        }
      } else if (const auto cancelled = _callbacks.cancelled) {
        cancelled(target);
      }
      return true;
    }
    case QEvent::KeyPress: {
      auto* key = static_cast<QKeyEvent*>(event);
      const bool activates = key->key() == Qt::Key_Space || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
      // Auto-repeat is left out so that holding a key down taps once.
      if (!activates || key->isAutoRepeat() || !_widget->isEnabled() || !_widget->hasFocus()) {
        return false;
      }
      key->accept();
      if (const auto tapped = _callbacks.tapped) {
        // Keys skip the hit test and the pressed callback, so a tapped callback must not rely on a
        // pressed one before it.
        tapped(0, QRectF(_widget->rect()).center());
      }
      return true;
    }
    case QEvent::EnabledChange:
      // The event is sent for enabling too; only disabling ends a press, and its cancel runs
      // immediately.
      if (!_widget->isEnabled()) {
        _cancel();
      }
      return false;
    // Also sent while the widget is destroyed, when its own parts may be gone already: the
    // owner hears of it from the event loop, which drops the call once this handler is gone.
    case QEvent::Leave:
    case QEvent::Hide:
      if (const auto target = std::exchange(_pressed, std::nullopt); target && *target >= 0 && _callbacks.cancelled) {
        // The callback and target are copied into the call, because it runs after this event has
        // returned and the stored press is already cleared.
        QMetaObject::invokeMethod(
            this, [cancelled = _callbacks.cancelled, at = *target] { cancelled(at); }, Qt::QueuedConnection);
      }
      return false;
    default:
      return false;
  }
}

// A press held on kNoTarget reads as no target here, although `_pressed` is set.
std::optional<int> TapHandler::pressedTarget() const { return _pressed && *_pressed >= 0 ? _pressed : std::nullopt; }

void TapHandler::_cancel() {
  if (!_pressed) {
    return;
  }
  const int target = *std::exchange(_pressed, std::nullopt);
  if (const auto cancelled = _callbacks.cancelled; cancelled && target >= 0) {
    cancelled(target);
  }
}

}  // namespace zelk::ui
