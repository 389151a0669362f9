/*
 * Shows a styled QR code from an image kept between paints. A new text replaces the painter,
 * empties the image and redoes the size limits; the next paint event draws the image again in
 * device pixels, and later ones only copy it.
 */
#include "app/core/widgets/qr/zelk_qr_code.h"

#include <cmath>

namespace zelk::ui {

ZelkQrCode::ZelkQrCode(QString data, std::optional<double> size, QWidget* parent)
    : QWidget(parent), _painter(std::move(data)), _size(size) {
  setObjectName(QStringLiteral("zelk_qr_code"));
  setAttribute(Qt::WA_NoSystemBackground);
  _applySize();
}

void ZelkQrCode::setData(const QString& data) {
  ZelkQrPainter next(data);
  if (!next.shouldRepaint(_painter)) {
    return;
  }
  _painter = std::move(next);
  _cache = QImage();
  _applySize();
  update();
}

void ZelkQrCode::_applySize() {
  if (_painter.data().isEmpty()) {
    setFixedSize(0, 0);
  } else if (_size && *_size > 0) {
    const int side = static_cast<int>(std::ceil(*_size));
    setFixedSize(side, side);
  } else {
    // An earlier empty text may have pinned both limits to 0, so both are lifted before the widget
    // can grow again.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  }
  updateGeometry();
}

QSize ZelkQrCode::sizeHint() const {
  if (_painter.data().isEmpty()) {
    return {0, 0};
  }
  if (_size && *_size > 0) {
    const int side = static_cast<int>(std::ceil(*_size));
    return {side, side};
  }
  return {};
}

void ZelkQrCode::paintEvent(QPaintEvent*) {
  if (_painter.data().isEmpty() || width() <= 0 || height() <= 0) {
    return;
  }
  const qreal dpr = devicePixelRatioF();
  // Rounded up so the last partial pixel is covered: 101 wide at ratio 1.25 is 126.25, so 127.
  const QSize pixels(static_cast<int>(std::ceil(width() * dpr)), static_cast<int>(std::ceil(height() * dpr)));
  if (_cache.size() != pixels || _cache.devicePixelRatio() != dpr) {
    _cache = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    _cache.setDevicePixelRatio(dpr);
    _cache.fill(Qt::transparent);
    QPainter p(&_cache);
    // A fractional size is drawn as given: 240.5 inside a widget 241 wide.
    const QSizeF box = _size && *_size > 0 ? QSizeF(*_size, *_size) : QSizeF(size());
    _painter.paint(p, box);
    ++_renders;
  }
  QPainter painter(this);
  painter.drawImage(QPointF(0, 0), _cache);
}

}  // namespace zelk::ui
