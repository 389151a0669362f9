#pragma once

#include "foundation/paint/shade_beneath.h"

#include <QImage>
#include <QWidget>

#include <memory>

namespace zelk::screens {

// The soft black disc behind the radar: a wide Gaussian, drawn once per size into its own
// repaint area. It reaches far beyond its disc, so the widget is the disc grown by three sigmas.
// Hidden, it keeps no picture. It lies straight on the moving background, with nothing painted
// between: the background writes the pixels beneath it already shaded where it can.
class DepthShadow : public QWidget {
 public:
  explicit DepthShadow(QWidget* parent = nullptr);

  // The disc's centre (parent coordinates), diameter and blur.
  void place(QPointF centre, double diameter, double sigma);
  [[nodiscard]] int renders() const { return _renders; }
  [[nodiscard]] bool holdsPicture() const { return !_image.isNull(); }
  [[nodiscard]] const paint::ShadeBeneath& shade() const { return *_shade; }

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
  std::shared_ptr<paint::ShadeBeneath> _shade = std::make_shared<paint::ShadeBeneath>(this);
};

}  // namespace zelk::screens
