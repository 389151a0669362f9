/*
 * Draws the pieces that server rows and cards are made of: shadowed surfaces, selection borders,
 * stars, flags, tinted icons and blurred backdrops. Surfaces and finished chrome are rendered into
 * images held in one static cache, keyed by the values that decide their pixels, so a later call
 * with equal values can just copy an image. Chrome at rest builds on the surface path: it draws
 * the surface into its own image, adds the border and stores the result. The backdrop blur walks
 * up the widget tree instead and stays outside that cache.
 */
#include "app/screens/servers/server_paint_support.h"

#include "app/core/widgets/flags/circular_flag.h"
#include "app/core/widgets/painters/glyph_painter.h"
#include "app/core/widgets/painters/gradient_border_painters.h"
#include "foundation/assets/asset_bundle.h"
#include "foundation/assets/svg_asset_cache.h"
#include "foundation/paint/backdrop_source.h"
#include "foundation/paint/picture_cache.h"
#include "foundation/paint/rounded_surface.h"
#include "foundation/paint/painter_state.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QPainterPath>
#include <QSvgRenderer>
#include <QWidget>

#include <cmath>
#include <memory>

namespace zelk::screens {
namespace {

// A card's surface or its chrome (the surface with the selection border) and what it is drawn from.
struct SurfaceKey {
  // Both kinds live in one cache, and the kind keeps them apart. The values are compared exactly,
  // and whatever changes the pixels must be among them, or a picture with another look would be
  // handed back.
  enum class Kind { Surface, Chrome } kind;
  QList<double> values;
  bool operator==(const SurfaceKey&) const = default;
};
size_t qHash(const SurfaceKey& k, size_t seed = 0) { return qHashMulti(seed, static_cast<int>(k.kind), k.values); }

// Enough for every size a window passes through while resizing, for rows, cards and header.
paint::PictureCache<SurfaceKey>& surfaceCache() {
  static paint::PictureCache<SurfaceKey> cache(48, 64LL * 1024 * 1024);
  return cache;
}

void appendShadows(QList<double>& values, const std::vector<paint::BoxShadow>& shadows) {
  for (const auto& s : shadows) {
    values << static_cast<double>(s.color.rgba()) << s.offset.x() << s.offset.y() << s.blurRadius << s.spread;
  }
}

}  // namespace

// The clamp keeps the alpha valid when `t` leaves 0..1. Halfway from 0 to 31 is 15.5, which gives
// 16.
int lerpAlpha(int a, int b, double t) {
  const double v = a + (b - a) * t;
  const double rounded = v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5);
  return static_cast<int>(std::clamp(rounded, 0.0, 255.0));
}

// Draws from the painter's origin, so callers first translate to the box's top-left.
void paintSelectionBorder(QPainter& painter, const QSizeF& size, double radius, double width, double selection) {
  paint::PainterSaver saver(painter);
  painter.setRenderHint(QPainter::Antialiasing);
  // A pen straddles its path, so the inset of half the width keeps the line inside `size`: width 2
  // on a box 100 wide strokes from 1 to 99 and covers 0 to 100.
  const QRectF rect = QRectF(QPointF(0, 0), size).adjusted(width / 2, width / 2, -width / 2, -width / 2);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(QColor(255, 255, 255, lerpAlpha(18, 46, selection)), width));
  painter.drawRoundedRect(rect, radius, radius);
  ui::AlignedLinearGradient gradient{QPointF(1, -1),
                                     QPointF(-1, 1),
                                     {{0.0, QColor(255, 255, 255, lerpAlpha(38, 140, selection))},
                                      {1.0, QColor(255, 255, 255, lerpAlpha(0, 31, selection))}}};
  ui::RRectGradientBorderPainter(width, radius, gradient).paint(painter, size);
}

void ServerPaintSupport::paintCardSurface(QPainter& painter, const QRectF& box, double radius, QRgb fill,
                                          const std::vector<paint::BoxShadow>& shadows, Keep keep) {
  const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  double margin = 0;
  for (const auto& s : shadows) {
    // How far one shadow may reach beyond the box; the widest decides. Blur 10, offset (0, 4) and
    // spread 0 give 20 + 4 + 0 + 0 + 2 = 26.
    margin = std::max(margin, s.blurRadius * 2 + std::abs(s.offset.y()) + std::abs(s.offset.x()) + s.spread + 2);
  }
  margin = std::ceil(margin);
  SurfaceKey key{SurfaceKey::Kind::Surface, {box.width(), box.height(), radius, static_cast<double>(fill), dpr}};
  appendShadows(key.values, shadows);
  const paint::DrawingFor drawing(paint::drawingFor(painter));
  auto image = surfaceCache().find(key);
  if (!image) {
    QImage rendered = paint::renderRoundedSurface(box.size(), radius, fill, shadows, margin, dpr);
    // Keep::No still uses a picture that is already stored; it only adds none.
    if (keep == Keep::Yes) {
      surfaceCache().insert(key, rendered);
    }
    image = rendered;
  }
  painter.drawImage(QPointF(box.left() - margin, box.top() - margin), *image);
}

void ServerPaintSupport::paintCardChrome(QPainter& painter, const QRectF& box, double radius, QRgb fill,
                                         const std::vector<paint::BoxShadow>& shadows, double borderWidth,
                                         double selection) {
  // Between the ends the border changes from frame to frame, so only the surface beneath it comes
  // from the cache. Storing every step would fill the cache with pictures shown once.
  if (selection != 0.0 && selection != 1.0) {
    paintCardSurface(painter, box, radius, fill, shadows);
    paint::PainterSaver saver(painter);
    painter.translate(box.topLeft());
    paintSelectionBorder(painter, box.size(), radius, borderWidth, selection);
    return;
  }
  const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  // A shadow reaching further than this is cut at the picture's edge.
  constexpr double kMargin = 40;
  // Rounding down keeps the fraction within 0..1 for negative positions too: -0.25 splits into -1
  // and 0.75.
  const QPointF whole(std::floor(box.left()), std::floor(box.top()));
  const QPointF fraction = box.topLeft() - whole;
  // Antialiased edges depend on the subpixel position, so it is keyed in sixteenths: a left of
  // 10.3 gives round(4.8) = 5. Boxes on the same step share the picture rendered for the first of
  // them.
  SurfaceKey key{SurfaceKey::Kind::Chrome,
                 {box.width(), box.height(), std::round(fraction.x() * 16), std::round(fraction.y() * 16), radius,
                  static_cast<double>(fill), dpr, borderWidth, selection}};
  appendShadows(key.values, shadows);
  const paint::DrawingFor drawing(paint::drawingFor(painter));
  auto image = surfaceCache().find(key);
  if (!image) {
    // The extra unit makes room for the fraction by which the shape is shifted.
    QImage rendered(std::ceil((box.width() + 2 * kMargin + 1) * dpr), std::ceil((box.height() + 2 * kMargin + 1) * dpr),
                    QImage::Format_ARGB32_Premultiplied);
    // Must precede the painter, which then works in logical units, and paintCardSurface reads this
    // ratio from the device.
    rendered.setDevicePixelRatio(dpr);
    rendered.fill(Qt::transparent);
    {
      QPainter p(&rendered);
      p.setRenderHint(QPainter::Antialiasing);
      const QRectF shape(QPointF(kMargin, kMargin) + fraction, box.size());
      paintCardSurface(p, shape, radius, fill, shadows);
      p.translate(shape.topLeft());
      paintSelectionBorder(p, shape.size(), radius, borderWidth, selection);
    }
    surfaceCache().insert(key, rendered);
    image = rendered;
  }
  painter.drawImage(whole - QPointF(kMargin, kMargin), *image);
}

QString ServerPaintSupport::assetFile(const QString& relative) {
  return assets::AssetBundle::exists(relative) ? assets::AssetBundle::filePath(relative) : QString();
}

QImage ServerPaintSupport::svgImage(const QString& relative, const QSizeF& size, qreal dpr) {
  QImage image = assets::SvgAssetCache::instance().image(
      relative,
      QSize(static_cast<int>(std::ceil(size.width() * dpr)), static_cast<int>(std::ceil(size.height() * dpr))));
  // The pixel size was rounded up, so 14.35 at ratio 2 becomes 29 pixels and draws 14.5 wide.
  // Setting the ratio detaches this copy from any image sharing its data.
  image.setDevicePixelRatio(dpr);
  return image;
}

void ServerPaintSupport::paintStar(QPainter& painter, const QRectF& box, bool filled) {
  const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  const QImage image = svgImage(
      filled ? QStringLiteral("assets/icons/star_filled.svg") : QStringLiteral("assets/icons/star_outline.svg"),
      box.size(), dpr);
  if (!image.isNull()) {
    painter.drawImage(box.topLeft(), image);
  }
}

void ServerPaintSupport::paintFlag(QPainter& painter, const QRectF& box, const QString& countryCode) {
  ui::CircularFlagPainter::paint(painter, box, countryCode);
}

void ServerPaintSupport::paintBackdropBlur(QPainter& painter, const QWidget* self, const QRectF& local, double radius,
                                           double sigma, paint::RoundedMask* mask, paint::FrameBuffer* buffer) {
  // The search starts at the parent and stops at the nearest backdrop source, even if that one
  // yields no pixels.
  for (const QWidget* w = self ? self->parentWidget() : nullptr; w; w = w->parentWidget()) {
    const auto* source = dynamic_cast<const paint::BackdropSource*>(w);
    if (!source) {
      continue;
    }
    const QWidget* origin = source->sourceWidget() ? source->sourceWidget() : w;
    const QRectF inSource(self->mapTo(origin, local.topLeft().toPoint()), local.size());
    const paint::DrawingFor drawing(paint::drawingFor(painter));
    QImage kept;
    // A buffer without a mask is ignored.
    QImage& blurred = mask && buffer ? buffer->image() : kept;
    source->blurredBackdropInto(blurred, inSource, sigma, painter.device()->devicePixelRatioF());
    if (blurred.isNull()) {
      return;
    }
    if (mask) {
      // The cut changes the blurred image itself, so no clip path is needed afterwards.
      mask->cut(blurred, local.size(), radius);
      painter.drawImage(local.topLeft(), blurred);
      return;
    }
    paint::PainterSaver saver(painter);
    QPainterPath clip;
    clip.addRoundedRect(local, radius, radius);
    painter.setClipPath(clip, Qt::IntersectClip);
    painter.drawImage(local.topLeft(), blurred);
    return;
  }
}

void ServerPaintSupport::paintTintedSvg(QPainter& painter, const QString& relative, const QRectF& box, QColor tint) {
  ui::GlyphPainter::paintTinted(painter, relative, box, tint);
}

// Counts surfaces and chrome together; one new chrome can add two entries, its own and its
// surface's.
int ServerPaintSupport::cachedSurfaces() { return static_cast<int>(surfaceCache().size()); }

}  // namespace zelk::screens
