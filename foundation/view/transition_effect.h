#pragma once

#include "foundation/view/transition.h"

#include <QGraphicsEffect>

namespace zelk::view {

// Draws a live widget (its children included) at a transition frame: faded,
// scaled about its centre and shifted by a share of its size. At rest it draws
// the widget as it is. The widget keeps its geometry, so nothing is laid out
// again while it moves.
class TransitionEffect : public QGraphicsEffect {
 public:
  explicit TransitionEffect(QObject* parent = nullptr);

  void setFrame(const TransitionFrame& frame);
  [[nodiscard]] const TransitionFrame& frame() const { return _frame; }

 protected:
  void draw(QPainter* painter) override;

 private:
  TransitionFrame _frame;
};

}  // namespace zelk::view
