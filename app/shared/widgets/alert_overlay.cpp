/*
 * Shows alerts as child widgets of a window and keeps them above its other children. The host
 * creates a view for each inserted alert and tracks it by id; the view's animation controller then
 * drives position and opacity through relayout() on every tick. Dismissing runs the same animation
 * backwards, and its end calls the owner's action, which is expected to come back through
 * remove(). Removal silences the view first and deletes it later, so it may be asked for from
 * inside the view's own callback.
 */
#include "app/shared/widgets/alert_overlay.h"

#include <QChildEvent>
#include <QEvent>

#include <cmath>

namespace zelk::app {
namespace {

using D = AlertOverlayDesign;

constexpr auto kHostName = "alert_overlay_host";

}  // namespace

AlertOverlay::AlertOverlay(AlertType type, QString message, std::function<void()> onDismiss, QWidget* host,
                           anim::FrameScheduler& scheduler)
    : QWidget(host),
      _card(new AlertCard(type, std::move(message), {}, this, scheduler)),
      _onDismiss(std::move(onDismiss)),
      _controller(D::kEntrance, scheduler) {
  setObjectName(QStringLiteral("alert_overlay"));
  setAttribute(Qt::WA_NoSystemBackground);
  _card->setOnTap([this] { dismiss(); });
  // Both subscriptions are declared after _controller, so they are destroyed before it.
  _onTick = _controller.addListener([this](double) { relayout(); });
  _onStatus = _controller.addStatusListener([this](anim::AnimationStatus status) {
    if (status == anim::AnimationStatus::Dismissed && _dismissing && _onDismiss) {
      // The action removes this entry; it is deleted later, after this tick.
      const auto onDismiss = _onDismiss;
      // Runs from the copy because the action can reach remove() and so abandon(), which clears
      // _onDismiss; without the copy the function would be destroyed while it is still executing.
      onDismiss();
    }
  });
  // Gives the view its starting place before the first tick: slide() is -1, so the top is 20 - 100
  // = -80 and the opacity is 0.
  relayout();
  _controller.forward();
}

// Tied to fade() so that movement and opacity cannot drift apart: a fade of 0.875 gives -0.125,
// which is 12.5 px above the final place.
double AlertOverlay::slide() const { return -1.0 + fade(); }

double AlertOverlay::fade() const { return anim::curves::easeOutCubic().transform(_controller.value()); }

void AlertOverlay::dismiss() {
  if (_dismissing) {
    return;
  }
  // Set before reverse() because the status listener checks it when the animation reports its end.
  // It is not reset, so a view that has begun to leave cannot be reused.
  _dismissing = true;
  _controller.reverse();
}

void AlertOverlay::abandon() {
  // Cleared before stop(), so a status change during the stop finds no action to call.
  _onDismiss = nullptr;
  _controller.stop();
  hide();
}

void AlertOverlay::relayout() {
  QWidget* host = parentWidget();
  if (!host) {
    return;
  }
  const QSizeF window(host->size());
  const auto m = AlertCardDesign::metrics(window);
  const double width = std::max(0.0, window.width() - 2 * m.margin);
  const double height = _card->heightFor(window);
  // Windows of this program have no top inset: the safe area starts at the top edge.
  const double top = D::kTopPadding + slide() * D::kSlide;
  // The height is rounded up so that a fractional size does not cut off the card's lower edge:
  // 73.6 becomes 74.
  setGeometry(QRect(static_cast<int>(std::lround(m.margin)), static_cast<int>(std::lround(top)),
                    static_cast<int>(std::lround(width)), static_cast<int>(std::ceil(height))));
  _card->setGeometry(rect());
  _card->setOpacity(fade());
}

AlertOverlayHost::AlertOverlayHost(QWidget* window, anim::FrameScheduler& scheduler)
    : QObject(window), _window(window), _scheduler(scheduler) {
  setObjectName(QString::fromLatin1(kHostName));
  window->installEventFilter(this);
}

AlertOverlayHost& AlertOverlayHost::of(QWidget* widget) {
  QWidget* window = widget->window();
  if (auto* host = window->findChild<AlertOverlayHost*>(QString::fromLatin1(kHostName), Qt::FindDirectChildrenOnly)) {
    return *host;
  }
  // The window becomes the parent and owns the new host. Hosts made here run on the global frame
  // scheduler.
  return *new AlertOverlayHost(window);
}

AlertPresenter::EntryId AlertOverlayHost::insert(AlertType type, const QString& message,
                                                 std::function<void()> onDismiss) {
  const EntryId id = _next++;
  if (!_window) {
    // The id is still recorded when the window is gone, so the caller can use it as usual:
    // requestDismiss() answers unavailable and remove() just erases it.
    _entries[id] = nullptr;
    return id;
  }
  auto* view = new AlertOverlay(type, message, std::move(onDismiss), _window, _scheduler);
  view->raise();
  view->show();
  _entries[id] = view;
  return id;
}

void AlertOverlayHost::remove(EntryId entry) {
  const auto found = _entries.find(entry);
  if (found == _entries.end()) {
    return;
  }
  // The pointer is null when the view was already destroyed elsewhere, for example along with its
  // window; then only the entry is left to erase.
  if (AlertOverlay* view = found->second) {
    view->abandon();
    view->deleteLater();
  }
  _entries.erase(found);
}

AlertPresenter::DismissResult AlertOverlayHost::requestDismiss(EntryId entry) {
  const auto found = _entries.find(entry);
  if (found == _entries.end() || !found->second) {
    return DismissResult::unavailable;
  }
  found->second->dismiss();
  return DismissResult::dismissing;
}

QList<AlertOverlay*> AlertOverlayHost::alerts() const {
  QList<AlertOverlay*> out;
  // Ids are handed out in rising order and the map sorts by them, which gives oldest first.
  for (const auto& [id, view] : _entries) {
    if (view) {
      out.push_back(view);
    }
  }
  return out;
}

bool AlertOverlayHost::eventFilter(QObject* watched, QEvent* event) {
  if (watched == _window && event->type() == QEvent::Resize) {
    for (AlertOverlay* view : alerts()) {
      view->relayout();
      view->raise();
    }
  }
  // A widget added to the window later (a page of a navigator that is the window itself) is
  // raised by its owner after it is added: the alerts go back on top once that is done.
  if (watched == _window && event->type() == QEvent::ChildAdded) {
    QObject* child = static_cast<QChildEvent*>(event)->child();
    if (child->isWidgetType() && !dynamic_cast<AlertOverlay*>(child) && !alerts().isEmpty()) {
      // Queued with this host as context, so the call is dropped if the host is destroyed first.
      // The list is fetched again when it runs, which leaves out alerts removed in between.
      QMetaObject::invokeMethod(
          this,
          [this] {
            for (AlertOverlay* view : alerts()) {
              view->raise();
            }
          },
          Qt::QueuedConnection);
    }
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace zelk::app
