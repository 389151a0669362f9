#include "foundation/paint/rounded_surface.h"

#include "foundation/paint/raster/gaussian_blur.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

namespace zelk::paint {

namespace {

QImage renderDirect(const QSize& pixels, const QSizeF& size, double radius, QRgb fill,
                    const std::vector<BoxShadow>& shadows, double margin, qreal dpr) {
  QImage rendered(pixels, QImage::Format_ARGB32_Premultiplied);
  rendered.setDevicePixelRatio(dpr);
  rendered.fill(Qt::transparent);
  QPainter p(&rendered);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF shape(margin, margin, size.width(), size.height());
  paintOuterShadows(p, shape, radius, shadows);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor::fromRgba(fill));
  p.drawRoundedRect(shape, radius, radius);
  return rendered;
}

// The device pixels taken off the middle of a side of `pixels`: a whole number of every blur's
// cells, leaving the bands at both ends that the corners and the shadows' reach make differ, and
// one column (or row) between them to repeat.
int removable(int pixels, int band, int cell) {
  const int spare = pixels - (2 * band + 1);
  return spare > 0 ? spare / cell * cell : 0;
}

}  // namespace

QImage renderRoundedSurface(const QSizeF& size, double radius, QRgb fill, const std::vector<BoxShadow>& shadows,
                            double margin, qreal dpr) {
  const QSize pixels(static_cast<int>(std::ceil((size.width() + 2 * margin) * dpr)),
                     static_cast<int>(std::ceil((size.height() + 2 * margin) * dpr)));
  // How far from each end of the picture its columns (rows) may differ: the shape's corners and
  // every shadow's reach beyond them, with room to spare for the blur's cells and the antialiasing.
  int cell = 1;
  double spreadX = 0;
  double spreadY = 0;
  int reach = 0;
  for (const BoxShadow& s : shadows) {
    const double sigma = sigmaFromBlurRadius(s.blurRadius);
    const int shadowCell = blurCellSize(sigma, dpr);
    cell = std::lcm(cell, shadowCell);
    spreadX = std::max(spreadX, std::abs(s.spread) + std::abs(s.offset.x()));
    spreadY = std::max(spreadY, std::abs(s.spread) + std::abs(s.offset.y()));
    reach = std::max(reach, static_cast<int>(std::ceil(4 * sigma * dpr)) + 4 * shadowCell);
  }
  const int bandX = static_cast<int>(std::ceil((margin + radius + spreadX) * dpr)) + reach + 4;
  const int bandY = static_cast<int>(std::ceil((margin + radius + spreadY) * dpr)) + reach + 4;
  const int cutX = removable(pixels.width(), bandX, cell);
  const int cutY = removable(pixels.height(), bandY, cell);
  if (cutX == 0 && cutY == 0) {
    return renderDirect(pixels, size, radius, fill, shadows, margin, dpr);
  }
  const QImage small =
      renderDirect(QSize(pixels.width() - cutX, pixels.height() - cutY),
                   QSizeF(size.width() - cutX / dpr, size.height() - cutY / dpr), radius, fill, shadows, margin, dpr);
  QImage out(pixels, QImage::Format_ARGB32_Premultiplied);
  out.setDevicePixelRatio(dpr);
  const int right = small.width() - bandX;
  for (int y = 0; y < out.height(); ++y) {
    const int from = y < bandY ? y : (y < bandY + cutY ? bandY : y - cutY);
    const auto* src = reinterpret_cast<const quint32*>(small.constScanLine(from));
    auto* dst = reinterpret_cast<quint32*>(out.scanLine(y));
    std::memcpy(dst, src, static_cast<size_t>(bandX) * sizeof(quint32));
    std::fill(dst + bandX, dst + bandX + cutX, src[bandX]);
    std::memcpy(dst + bandX + cutX, src + bandX, static_cast<size_t>(right) * sizeof(quint32));
  }
  return out;
}

}  // namespace zelk::paint
