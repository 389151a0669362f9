#pragma once

#include <QImage>
#include <QWidget>

namespace zelk::screens {

// The soft black disc behind the radar: a wide Gaussian, drawn once per size into its own
// repaint area. It reaches far beyond its disc, so the widget is the disc grown by three sigmas.
// Hidden, it keeps no picture.
class DepthShadow : public QWidget {
 public:
  explicit DepthShadow(QWidget* parent = nullptr);

  // The disc's centre (parent coordinates), diameter and blur.
  void place(QPointF centre, double diameter, double sigma);
  [[nodiscard]] int renders() const { return _renders; }
  [[nodiscard]] bool holdsPicture() const { return !_image.isNull(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  double _diameter = 0;
  double _sigma = 0;
  double _margin = 0;
  QImage _image;
  QPointF _imageOrigin;
  int _renders = 0;
};

}  // namespace zelk::screens
