#include "foundation/paint/compact_picture.h"

#include <algorithm>

namespace zelk::paint {
namespace {

bool isOpaqueGrey(const QImage& image) {
  if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32_Premultiplied) {
    return false;
  }
  const bool checkAlpha = image.format() != QImage::Format_RGB32;
  for (int y = 0; y < image.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = line[x];
      if ((checkAlpha && qAlpha(p) != 255) || qRed(p) != qGreen(p) || qGreen(p) != qBlue(p)) {
        return false;
      }
    }
  }
  return true;
}

void widen(const QImage& grey, const QRect& source, int firstRow, int rows, QImage& out) {
  for (int r = 0; r < rows; ++r) {
    const uchar* in = grey.constScanLine(source.top() + firstRow + r) + source.left();
    auto* line = reinterpret_cast<QRgb*>(out.scanLine(r));
    for (int x = 0; x < source.width(); ++x) {
      line[x] = 0xFF000000u | (uint32_t{in[x]} * 0x010101u);
    }
  }
}

}  // namespace

CompactPicture::CompactPicture(const QImage& image) {
  if (image.isNull() || !isOpaqueGrey(image)) {
    _image = image;
    return;
  }
  _image = QImage(image.size(), QImage::Format_Grayscale8);
  _image.setDevicePixelRatio(image.devicePixelRatio());
  for (int y = 0; y < image.height(); ++y) {
    const auto* in = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    uchar* out = _image.scanLine(y);
    for (int x = 0; x < image.width(); ++x) {
      out[x] = static_cast<uchar>(qBlue(in[x]));
    }
  }
}

void CompactPicture::draw(QPainter& painter, const QPointF& target, const QRect& source) const {
  const QRect area = source & _image.rect();
  if (area.isEmpty()) {
    return;
  }
  const qreal dpr = _image.devicePixelRatio();
  const QPointF at = target + QPointF(area.topLeft() - source.topLeft()) / dpr;
  if (!isGrey()) {
    painter.drawImage(at, _image, QRectF(area));
    return;
  }
  // One buffer per thread, reused by every grey picture drawn there.
  thread_local QImage strip;
  if (strip.width() < area.width() || strip.height() < kStripRows) {
    strip = QImage(std::max(area.width(), strip.width()), kStripRows, QImage::Format_RGB32);
  }
  strip.setDevicePixelRatio(dpr);
  for (int y = 0; y < area.height(); y += kStripRows) {
    const int rows = std::min(kStripRows, area.height() - y);
    widen(_image, area, y, rows, strip);
    painter.drawImage(QPointF(at.x(), at.y() + y / dpr), strip, QRectF(0, 0, area.width(), rows));
  }
}

QImage CompactPicture::copy(const QRect& source) const {
  if (!isGrey()) {
    return _image.copy(source);
  }
  QImage out(source.size(), QImage::Format_ARGB32_Premultiplied);
  out.setDevicePixelRatio(_image.devicePixelRatio());
  const QRect area = source & _image.rect();
  if (area != source) {
    // Outside the picture reads as transparent black, as QImage::copy gives.
    out.fill(Qt::transparent);
  }
  if (!area.isEmpty()) {
    for (int r = 0; r < area.height(); ++r) {
      const uchar* in = _image.constScanLine(area.top() + r) + area.left();
      auto* line = reinterpret_cast<QRgb*>(out.scanLine(area.top() - source.top() + r)) + (area.left() - source.left());
      for (int x = 0; x < area.width(); ++x) {
        line[x] = 0xFF000000u | (uint32_t{in[x]} * 0x010101u);
      }
    }
  }
  return out;
}

CompactPicture CompactPicture::blurred(double sigma, BlurEdge edge) const {
  CompactPicture out;
  out._image = gaussianBlur(_image, sigma, edge);
  return out;
}

}  // namespace zelk::paint
