/*
 * Draws a country's flag as a disc, or a plain ellipse when no picture can be had. paint turns the
 * country code into an asset key and the box into a count of device pixels; roundImage looks that
 * pair up in one shared cache and, on a miss, renders the SVG and cuts it to a circle. paint then
 * scales the result into the box. A failed render is not stored in that cache, so the next call
 * asks for it again.
 */
#include "app/core/widgets/flags/circular_flag.h"

#include "foundation/assets/asset_bundle.h"
#include "foundation/assets/svg_asset_cache.h"
#include "foundation/paint/picture_cache.h"
#include "foundation/paint/layer.h"
#include "foundation/paint/painter_state.h"

#include <QPainterPath>

#include <cmath>

namespace zelk::ui {
namespace {

struct RoundKey {
  QString path;
  int pixels;
  bool operator==(const RoundKey&) const = default;
};
size_t qHash(const RoundKey& k, size_t seed = 0) { return qHashMulti(seed, k.path, k.pixels); }

paint::PictureCache<RoundKey>& roundImages() {
  // A few hundred flags of a server list at one or two sizes.
  static paint::PictureCache<RoundKey> cache(600, 32LL * 1024 * 1024);
  return cache;
}

// Pixels per logical pixel of the painter's device and transform, so flags stay sharp when scaled.
double pixelScale(const QPainter& painter) {
  const double dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  const QTransform& t = painter.worldTransform();
  // Lengths of the transformed unit vectors, so rotation does not change the scale: a quarter turn
  // has m11 = 0 and m12 = 1, which still gives 1.
  const double sx = std::hypot(t.m11(), t.m12());
  const double sy = std::hypot(t.m21(), t.m22());
  // The floor keeps the result above zero, so a box that is not empty rounds up to at least one
  // pixel.
  return dpr * std::max(1e-3, std::max(sx, sy));
}

void paintPlaceholder(QPainter& painter, const QRectF& box) {
  paint::PainterSaver saver(painter);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor::fromRgba(CircularFlagDesign::kPlaceholder));
  painter.drawEllipse(box);
}

}  // namespace

QImage CircularFlagPainter::roundImage(const QString& assetKey, int pixels) {
  if (pixels <= 0) {
    return {};
  }
  // Keyed by the file, so a test that moves the assets folder gets fresh pictures.
  const RoundKey key{assets::AssetBundle::filePath(assetKey), pixels};
  if (auto cached = roundImages().find(key)) {
    return *cached;
  }
  const QImage picture = assets::SvgAssetCache::instance().render(assetKey, QSize(pixels, pixels));
  if (picture.isNull()) {
    return {};
  }
  // The size is already in device pixels, hence the ratio of 1.0.
  paint::Layer layer(QRectF(0, 0, pixels, pixels), 1.0);
  layer.painter().drawImage(0, 0, picture);
  QPainterPath circle;
  circle.addEllipse(QRectF(0, 0, pixels, pixels));
  layer.keepInside(circle);
  const QImage image = layer.image();
  roundImages().insert(key, image);
  return image;
}

void CircularFlagPainter::paint(QPainter& painter, const QRectF& box, const QString& countryCode) {
  if (box.isEmpty()) {
    return;
  }
  const std::optional<QString> asset = flagAssetPath(countryCode);
  const int pixels = static_cast<int>(std::ceil(std::min(box.width(), box.height()) * pixelScale(painter)));
  const paint::DrawingFor drawing(paint::drawingFor(painter));
  const QImage image = asset ? roundImage(*asset, pixels) : QImage();
  if (image.isNull()) {
    paintPlaceholder(painter, box);
    return;
  }
  paint::PainterSaver saver(painter);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // A box that is not square gets a centred square: in 40 by 30 the flag is 30 wide and starts 5
  // from the left.
  const double side = std::min(box.width(), box.height());
  painter.drawImage(QRectF(box.center() - QPointF(side / 2, side / 2), QSizeF(side, side)), image);
}

}  // namespace zelk::ui
