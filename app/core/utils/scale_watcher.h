#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace zelk::ui {

// Calls back when the window that `widget` lies in changes size (or the widget
// moves to another window), so kit widgets sized in design units can follow the
// responsive scale.
class ScaleWatcher : public QObject {
 public:
  ScaleWatcher(QWidget* widget, std::function<void()> onChange);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void _rewatch();

  QPointer<QWidget> _widget;
  QPointer<QWidget> _window;
  std::function<void()> _onChange;
};

}  // namespace zelk::ui
