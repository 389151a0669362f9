#pragma once

#include <QPointer>
#include <QSizeF>
#include <QWidget>

#include <functional>

namespace zelk::view {

// Builds its one child for a class of the window's logical size (a form factor)
// and builds it anew when the window crosses into another class; within one
// class a resize only resizes the child. The child is built when the switch is
// first shown (or asked for it), so a switch made before it is placed in its
// window builds once.
class SizeClassSwitch : public QWidget {
  Q_OBJECT

 public:
  using Classifier = std::function<int(QSizeF windowSize)>;
  using Builder = std::function<QWidget*(int sizeClass)>;

  SizeClassSwitch(Classifier classify, Builder build, QWidget* parent = nullptr);

  // -1 until the first build.
  [[nodiscard]] int sizeClass() const { return _class; }
  // Builds now if nothing was built yet.
  [[nodiscard]] QWidget* child();
  // Checks the window's size now.
  void refresh();

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void _watchWindow();

  Classifier _classify;
  Builder _build;
  int _class = -1;
  QPointer<QWidget> _child;
  QPointer<QWidget> _window;
};

// Takes the keyboard focus from whatever has it in `context`'s window.
void dropFocus(const QWidget* context);

}  // namespace zelk::view
