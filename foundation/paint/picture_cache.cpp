/*
 * Keeps the process-wide state behind the picture caches: a list of live caches and the innermost
 * widget being drawn for. Constructing a cache enters it in the list and destroying it takes it
 * out, so releases and byte totals walk whatever exists then. Each cache's own watch turns widget
 * events into listener calls, from which the cache drops pictures no longer on show.
 */
#include "foundation/paint/picture_cache.h"

#include <QEvent>
#include <QPaintDevice>
#include <QPainter>
#include <QWidget>

#include <algorithm>

namespace zelk::paint {
namespace {

QWidget*& innermost() {
  static QWidget* widget = nullptr;
  return widget;
}

// Never destroyed: static caches may go after it at exit.
std::vector<PictureCacheBase*>& live() {
  static auto* caches = new std::vector<PictureCacheBase*>;
  return *caches;
}

}  // namespace

DrawingFor::DrawingFor(QWidget* widget) : _previous(innermost()) { innermost() = widget; }
DrawingFor::~DrawingFor() { innermost() = _previous; }
QWidget* DrawingFor::current() { return innermost(); }

QWidget* drawingFor(const QPainter& painter) {
  if (auto* widget = dynamic_cast<QWidget*>(painter.device())) {
    return widget;
  }
  return DrawingFor::current();
}

// Only the pointer is stored: the derived part is not built yet, so no virtual call may happen
// here.
PictureCacheBase::PictureCacheBase() { live().push_back(this); }
PictureCacheBase::~PictureCacheBase() { std::erase(live(), this); }

void PictureCacheBase::releaseAll() {
  for (PictureCacheBase* cache : live()) {
    cache->clear();
  }
}

qint64 PictureCacheBase::allBytes() {
  qint64 total = 0;
  for (const PictureCacheBase* cache : live()) {
    total += cache->bytes();
  }
  return total;
}

// A picture shared by two tabs counts in full for each: 400 shared bytes add 400 to both, yet 400
// to allBytes().
qint64 PictureCacheBase::allBytesFor(const QWidget* root) {
  qint64 total = 0;
  for (const PictureCacheBase* cache : live()) {
    total += cache->bytesFor(root);
  }
  return total;
}

// isAncestorOf() stops at window borders, so a dialog parented to root is not within it.
bool PictureCacheBase::isWithin(const QWidget* widget, const QWidget* root) {
  return widget && root && (widget == root || root->isAncestorOf(widget));
}

PictureCacheBase::UserWatch::~UserWatch() {
  for (auto it = _watched.begin(); it != _watched.end(); ++it) {
    QObject::disconnect(it.value());
    it.key()->removeEventFilter(this);
  }
}

void PictureCacheBase::UserWatch::watch(QWidget* widget) {
  // A second connection would overwrite the first one's handle, leaving it beyond unwatch().
  if (_watched.contains(widget)) {
    return;
  }
  widget->installEventFilter(this);
  _watched.insert(widget, QObject::connect(widget, &QObject::destroyed, this, [this](QObject* object) {
                    // Removed before the listener runs, so an unwatch() from there finds nothing
                    // and leaves the dying widget alone.
                    _watched.remove(object);
                    _listener(static_cast<QWidget*>(object), Change::Gone);
                  }));
}

void PictureCacheBase::UserWatch::unwatch(QWidget* widget) {
  const auto it = _watched.find(widget);
  if (it == _watched.end()) {
    return;
  }
  QObject::disconnect(it.value());
  widget->removeEventFilter(this);
  _watched.erase(it);
}

bool PictureCacheBase::UserWatch::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Hide || event->type() == QEvent::Show) {
    // The listener may let the watch go (the last picture of the widget), so no member after it.
    _listener(static_cast<QWidget*>(watched), event->type() == QEvent::Show ? Change::Shown : Change::Hidden);
  }
  // The event is only observed; the widget still receives it.
  return false;
}

namespace detail {
bool isShownOnScreen(const QWidget* widget) { return widget->isVisible(); }
}  // namespace detail

}  // namespace zelk::paint
