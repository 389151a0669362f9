#pragma once

#include <QObject>

#include <algorithm>

namespace zelk::screens {

// One tab's scroll position. A list or grid attaches while it is shown and tells
// the extent of its content; the servers screen moves it with the mouse wheel.
class ServerScrollController : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  [[nodiscard]] bool isAttached() const { return _attached; }
  [[nodiscard]] double offset() const { return _offset; }
  [[nodiscard]] double minExtent() const { return 0.0; }
  [[nodiscard]] double maxExtent() const { return _maxExtent; }

  // No animation: the view follows at once.
  void jumpTo(double offset) {
    const double clamped = std::clamp(offset, minExtent(), std::max(minExtent(), _maxExtent));
    if (clamped != _offset) {
      _offset = clamped;
      Q_EMIT offsetChanged(_offset);
    }
  }

  void attach(double maxExtent) {
    _attached = true;
    setMaxExtent(maxExtent);
  }
  void detach() { _attached = false; }
  void setMaxExtent(double maxExtent) {
    _maxExtent = std::max(0.0, maxExtent);
    if (_offset > _maxExtent) {
      jumpTo(_maxExtent);
    }
  }

 Q_SIGNALS:
  void offsetChanged(double offset);

 private:
  bool _attached = false;
  double _offset = 0.0;
  double _maxExtent = 0.0;
};

}  // namespace zelk::screens
