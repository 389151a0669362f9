#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace zelk::window {

// Owns what the application does with its one window: showing, hiding, focusing, and what
// the close button means. The close button never closes the window by itself:
//  - while closing is prevented and there is a way back (a tray icon), closePrevented()
//    is emitted and a listener hides the window;
//  - otherwise closeRequested() is emitted and the application quits through its one exit
//    path, which ends with destroy().
class WindowManager : public QObject {
  Q_OBJECT

 public:
  explicit WindowManager(QWidget* window, QObject* parent = nullptr);
  ~WindowManager() override;

  [[nodiscard]] QWidget* window() const { return _window; }

  void setPreventClose(bool prevent) { _preventClose = prevent; }
  [[nodiscard]] bool isPreventClose() const { return _preventClose; }
  // Asked at each close: whether the user could still reach a hidden window.
  void setWayBack(std::function<bool()> available) { _wayBack = std::move(available); }

  [[nodiscard]] bool isVisible() const;
  void show();
  void hide();
  void focus();
  // Lets the window close and deletes it; nothing is emitted.
  void destroy();

 Q_SIGNALS:
  void closePrevented();
  void closeRequested();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<QWidget> _window;
  bool _preventClose = false;
  bool _destroying = false;
  std::function<bool()> _wayBack;
};

}  // namespace zelk::window
