#pragma once

#include "app/core/widgets/qr/zelk_qr_painter.h"

#include <QImage>
#include <QWidget>

#include <optional>

namespace zelk::ui {

// A text shown as the styled QR code. An empty text shows an empty 0 x 0 box; otherwise the code
// fills a size x size box when a size above 0 is given, else the space its parent gives. The
// drawing is kept as an image and redrawn only when the text, the size or the pixel ratio change.
class ZelkQrCode : public QWidget {
 public:
  explicit ZelkQrCode(QString data, std::optional<double> size = std::nullopt, QWidget* parent = nullptr);

  void setData(const QString& data);
  [[nodiscard]] const ZelkQrPainter& painter() const { return _painter; }
  [[nodiscard]] QSize sizeHint() const override;
  // How often the drawing was made, for tests of the repaint rule.
  [[nodiscard]] int renders() const { return _renders; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void _applySize();

  ZelkQrPainter _painter;
  std::optional<double> _size;
  QImage _cache;
  int _renders = 0;
};

}  // namespace zelk::ui
