#pragma once

#include <QWidget>

namespace zelk::screens {

// The four corner marks of a scanner frame, over the frame: the corner picture at the top left
// as drawn, mirrored about its own centre at the other three corners. Takes no input.
class CornerBrackets : public QWidget {
 public:
  explicit CornerBrackets(QWidget* parent = nullptr);

  // The frame (parent coordinates) and one bracket's side.
  void place(const QRectF& frame, double side);
  [[nodiscard]] double side() const { return _side; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double _side = 0;
};

}  // namespace zelk::screens
