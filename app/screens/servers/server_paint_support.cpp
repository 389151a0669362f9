#include "app/screens/servers/server_paint_support.h"

#include "app/core/widgets/flags/circular_flag.h"
#include "app/core/widgets/painters/glyph_painter.h"
#include "app/core/widgets/painters/gradient_border_painters.h"
#include "foundation/assets/asset_bundle.h"
#include "foundation/assets/svg_asset_cache.h"
#include "foundation/paint/backdrop_source.h"
#include "foundation/paint/image_cache.h"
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

// Enough for every size a window passes through while resizing, for rows, cards and header.
paint::ImageCache& surfaceCache() {
  static paint::ImageCache cache(48, 64LL * 1024 * 1024);
  return cache;
}

QString shadowKey(const std::vector<paint::BoxShadow>& shadows) {
  QString key;
  for (const auto& s : shadows) {
    key += QStringLiteral("%1:%2:%3:%4:%5;")
               .arg(s.color.rgba(), 0, 16)
               .arg(s.offset.x())
               .arg(s.offset.y())
               .arg(s.blurRadius)
               .arg(s.spread);
  }
  return key;
}

}  // namespace

int lerpAlpha(int a, int b, double t) {
  const double v = a + (b - a) * t;
  const double rounded = v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5);
  return static_cast<int>(std::clamp(rounded, 0.0, 255.0));
}

void paintSelectionBorder(QPainter& painter, const QSizeF& size, double radius, double width, double selection) {
  paint::PainterSaver saver(painter);
  painter.setRenderHint(QPainter::Antialiasing);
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
                                          const std::vector<paint::BoxShadow>& shadows) {
  const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  double margin = 0;
  for (const auto& s : shadows) {
    margin = std::max(margin, s.blurRadius * 2 + std::abs(s.offset.y()) + std::abs(s.offset.x()) + s.spread + 2);
  }
  margin = std::ceil(margin);
  const QString key = QStringLiteral("surface:%1x%2:%3:%4:%5:%6")
                          .arg(box.width())
                          .arg(box.height())
                          .arg(radius)
                          .arg(fill, 0, 16)
                          .arg(dpr)
                          .arg(shadowKey(shadows));
  auto image = surfaceCache().find(key);
  if (!image) {
    QImage rendered(std::ceil((box.width() + 2 * margin) * dpr), std::ceil((box.height() + 2 * margin) * dpr),
                    QImage::Format_ARGB32_Premultiplied);
    rendered.setDevicePixelRatio(dpr);
    rendered.fill(Qt::transparent);
    {
      QPainter p(&rendered);
      p.setRenderHint(QPainter::Antialiasing);
      const QRectF shape(margin, margin, box.width(), box.height());
      paint::paintOuterShadows(p, shape, radius, shadows);
      p.setPen(Qt::NoPen);
      p.setBrush(QColor::fromRgba(fill));
      p.drawRoundedRect(shape, radius, radius);
    }
    surfaceCache().insert(key, rendered);
    image = rendered;
  }
  painter.drawImage(QPointF(box.left() - margin, box.top() - margin), *image);
}

void ServerPaintSupport::paintCardChrome(QPainter& painter, const QRectF& box, double radius, QRgb fill,
                                         const std::vector<paint::BoxShadow>& shadows, double borderWidth,
                                         double selection) {
  if (selection != 0.0 && selection != 1.0) {
    paintCardSurface(painter, box, radius, fill, shadows);
    paint::PainterSaver saver(painter);
    painter.translate(box.topLeft());
    paintSelectionBorder(painter, box.size(), radius, borderWidth, selection);
    return;
  }
  const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  constexpr double kMargin = 40;
  const QPointF whole(std::floor(box.left()), std::floor(box.top()));
  const QPointF fraction = box.topLeft() - whole;
  const QString key = QStringLiteral("chrome:%1x%2+%3+%4:%5:%6:%7:%8:%9:%10")
                          .arg(box.width())
                          .arg(box.height())
                          .arg(std::round(fraction.x() * 16))
                          .arg(std::round(fraction.y() * 16))
                          .arg(radius)
                          .arg(fill, 0, 16)
                          .arg(dpr)
                          .arg(borderWidth)
                          .arg(selection)
                          .arg(shadowKey(shadows));
  auto image = surfaceCache().find(key);
  if (!image) {
    QImage rendered(std::ceil((box.width() + 2 * kMargin + 1) * dpr), std::ceil((box.height() + 2 * kMargin + 1) * dpr),
                    QImage::Format_ARGB32_Premultiplied);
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
  for (const QWidget* w = self ? self->parentWidget() : nullptr; w; w = w->parentWidget()) {
    const auto* source = dynamic_cast<const paint::BackdropSource*>(w);
    if (!source) {
      continue;
    }
    const QWidget* origin = source->sourceWidget() ? source->sourceWidget() : w;
    const QRectF inSource(self->mapTo(origin, local.topLeft().toPoint()), local.size());
    QImage kept;
    QImage& blurred = mask && buffer ? buffer->image() : kept;
    source->blurredBackdropInto(blurred, inSource, sigma, painter.device()->devicePixelRatioF());
    if (blurred.isNull()) {
      return;
    }
    if (mask) {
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

int ServerPaintSupport::cachedSurfaces() { return static_cast<int>(surfaceCache().size()); }

}  // namespace zelk::screens
