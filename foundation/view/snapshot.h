#pragma once

#include "foundation/view/transition.h"

#include <QPixmap>
#include <QWidget>

namespace zelk::view {

// A still picture of a widget as it was drawn, at the screen's pixel density. A
// widget lives in one place: where it must also be seen elsewhere for a moment
// (the old tab during a tab slide, a page fading out), a snapshot stands in.
class Snapshot : public QWidget {
  Q_OBJECT

 public:
  explicit Snapshot(QPixmap picture = {}, QWidget* parent = nullptr);

  // The widget drawn as it is now (children included, hidden ones not).
  [[nodiscard]] static QPixmap capture(QWidget* source);
  [[nodiscard]] static Snapshot* of(QWidget* source, QWidget* parent = nullptr);

  [[nodiscard]] const QPixmap& picture() const { return _picture; }
  void setPicture(QPixmap picture);
  // Drawn faded, scaled and shifted as a transition frame says.
  void setFrame(const TransitionFrame& frame);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPixmap _picture;
  TransitionFrame _frame;
};

}  // namespace zelk::view
