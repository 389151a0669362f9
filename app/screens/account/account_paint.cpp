/*
 * Drawing helpers for the account screens: plan lookup, asset pictures, entrance placement,
 * blurred discs and the crown circle built from them. Costly pictures are made once and kept in
 * static caches; placement, fitting and opacity are applied on each draw. Sizes are logical, and
 * the painter's pixel ratio decides how many pixels a picture gets.
 */
#include "app/screens/account/account_paint.h"

#include "app/core/theme/zelk_shadows.h"
#include "app/core/widgets/painters/gradient_border_painters.h"

#include "foundation/animation/curves.h"
#include "foundation/assets/asset_bundle.h"
#include "foundation/assets/svg_asset_cache.h"
#include "foundation/paint/picture_cache.h"
#include "foundation/paint/layer.h"
#include "foundation/paint/painter_state.h"
#include "foundation/paint/shadow.h"

#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QHash>

#include <cmath>

namespace zelk::screens {
namespace {

// A blurred disc: the diameter and sigma in hundredths, its colour and the pixel ratio.
struct DiscKey {
  qint64 diameter;
  QRgb colour;
  qint64 sigma;
  qreal dpr;
  bool operator==(const DiscKey&) const = default;
};
// Hashes the same four fields that equality compares, so equal keys land in the same bucket.
size_t qHash(const DiscKey& k, size_t seed = 0) { return qHashMulti(seed, k.diameter, k.colour, k.sigma, k.dpr); }

}  // namespace

double EntranceInterval::at(double t) const {
  static const anim::Curve easeOut = anim::curves::easeOut();
  return anim::interval(begin, end, easeOut).transform(t);
}

// The result points into the caller's list, so it holds only while that list lives unchanged; null
// when no plan has the id.
const plans::SubscriptionPlan* findPlan(const QList<plans::SubscriptionPlan>& plans, const QString& id) {
  for (const auto& plan : plans) {
    if (plan.id == id) {
      return &plan;
    }
  }
  return nullptr;
}

// Without a "monthly" plan the last one's price stands in, and an empty list gives an empty
// string.
QString displayedMonthlyPrice(const QList<plans::SubscriptionPlan>& plans) {
  if (const auto* monthly = findPlan(plans, QStringLiteral("monthly"))) {
    return monthly->price;
  }
  return plans.isEmpty() ? QString() : plans.last().price;
}

QImage rasterAsset(const QString& key) {
  // By the asset's name; a missing one is kept as a null picture, so it is not looked for again.
  static paint::PictureCache<QString> decoded(16, 16LL * 1024 * 1024);
  if (auto kept = decoded.find(key)) {
    return *kept;
  }
  QImage image;
  const QString path = assets::AssetBundle::filePath(key);
  if (!path.isEmpty()) {
    image.load(path);
  }
  if (!image.isNull()) {
    // Converted once before caching, so that later draws blend it without a format conversion.
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  }
  decoded.insert(key, image);
  return image;
}

void drawAssetPicture(QPainter& painter, const QString& key, const QRectF& box) {
  if (box.isEmpty()) {
    return;
  }
  const qreal dpr = paint::devicePixelRatioOf(painter);
  if (key.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive)) {
    // Rounded up to whole pixels: a box 10.2 wide at ratio 1.5 needs 15.3, so 16 are asked for.
    // Drawing at 16 / 1.5 logical units then maps one picture pixel to one device pixel.
    const QSize pixels(static_cast<int>(std::ceil(box.width() * dpr)), static_cast<int>(std::ceil(box.height() * dpr)));
    QImage image = assets::SvgAssetCache::instance().image(key, pixels);
    if (image.isNull()) {
      return;
    }
    image.setDevicePixelRatio(dpr);
    painter.drawImage(QRectF(box.topLeft(), QSizeF(pixels) / dpr), image);
    return;
  }
  const paint::DrawingFor drawing(paint::drawingFor(painter));
  const QImage image = rasterAsset(key);
  if (image.isNull()) {
    return;
  }
  painter.save();
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(assets::fittedRect(QSizeF(image.size()), box, assets::SvgAssetCache::Fit::Contain), image);
  painter.restore();
}

void placeWithEntrance(QWidget* widget, const QPoint& place, double opacity, double rise) {
  if (!widget) {
    return;
  }
  // A positive rise puts the widget below its place; 7.6 moves it down 8 pixels.
  widget->move(place + QPoint(0, static_cast<int>(std::lround(rise))));
  auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
  if (opacity >= 1.0) {
    if (effect) {
      // A finished entrance drops the effect, which would otherwise keep sending the widget
      // through an offscreen picture on every paint. Qt deletes the effect here.
      widget->setGraphicsEffect(nullptr);
    }
    return;
  }
  if (!effect) {
    effect = new QGraphicsOpacityEffect(widget);
    widget->setGraphicsEffect(effect);
  }
  effect->setOpacity(std::max(0.0, opacity));
}

// Opacity is not part of the key, so a fading disc reuses one picture. The static cache and
// origins have no lock here, so calls must stay on one thread.
void drawBlurredDisc(QPainter& painter, const QPointF& center, double diameter, QRgb color, double sigma,
                     double opacity) {
  if (diameter <= 0 || opacity <= 0) {
    return;
  }
  static paint::PictureCache<DiscKey> cache(32, 32 * 1024 * 1024);
  static QHash<DiscKey, QPointF> origins;
  const qreal dpr = paint::devicePixelRatioOf(painter);
  // Rounding to hundredths lets nearly equal sizes share a picture: 120.004 and 120 both give
  // 12000.
  const DiscKey key{std::llround(diameter * 100), color, std::llround(sigma * 100), dpr};
  const paint::DrawingFor drawing(paint::drawingFor(painter));
  QImage image;
  QPointF origin;
  if (auto found = cache.find(key)) {
    image = *found;
    origin = origins.value(key);
  } else {
    // The origins of discs the cache let go go too.
    origins.removeIf([](const auto& kept) { return !cache.contains(kept.key()); });
    // The path is centred on zero, so the origin that comes back is the picture's offset from the
    // disc's centre and serves any position.
    QPainterPath disc;
    disc.addEllipse(QRectF(-diameter / 2, -diameter / 2, diameter, diameter));
    image = paint::renderBlurredPath(disc, QColor::fromRgba(color), sigma, dpr, &origin);
    cache.insert(key, image);
    origins.insert(key, origin);
  }
  painter.save();
  // Multiplied into the painter's own opacity: 0.5 on a painter already at 0.4 draws at 0.2.
  painter.setOpacity(painter.opacity() * std::min(1.0, opacity));
  painter.drawImage(center + origin, image);
  painter.restore();
}

QImage transparentImage(const QSizeF& size, qreal dpr) {
  QImage image(QSize(qCeil(size.width() * dpr), qCeil(size.height() * dpr)), QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(dpr);
  // A new QImage holds uninitialised pixels, so it must be cleared before anything is blended onto
  // it.
  image.fill(Qt::transparent);
  return image;
}

double baselineIn(const ui::TextStyle& style, const QPaintDevice* device) {
  const QFontMetricsF m(style.font(device), const_cast<QPaintDevice*>(device));
  // Centres the font's height in the line box: size 16 with line height 1.5 gives 24, and with
  // ascent 15 and descent 4 the baseline is at (24 - 19) / 2 + 15 = 17.5.
  return (style.size * style.lineHeight - (m.ascent() + m.descent())) / 2 + m.ascent();
}

// Design lengths are multiplied by u, while panelWidth is already in the painter's units. The
// order matters: glows and shadow lie under the translucent disc, then come the crown and the
// ring.
void paintCrownCircle(QPainter& q, double panelWidth, const CrownCircleDesign& d, double u) {
  const double g = d.cornerGlow * u;
  const double inset = d.cornerInset * u;
  drawBlurredDisc(q, QPointF(inset + g / 2, inset + g / 2), g, d.gold, d.cornerSigma * u, d.cornerOpacity);
  // Mirrors the left glow: with a panel of 300, inset 10 and glow 60, the centres are at 40 and
  // 260.
  drawBlurredDisc(q, QPointF(panelWidth - inset - g / 2, inset + g / 2), g, d.gold, d.cornerSigma * u, d.cornerOpacity);
  const double side = d.circle * u;
  const QRectF circle(d.crown * u, QSizeF(side, side));
  QPainterPath disc;
  disc.addEllipse(circle);
  paint::paintOuterShadows(q, circle, side / 2, ui::ZelkShadows::of(d.shadow * u));
  q.fillPath(disc, QColor::fromRgba(0x80000000));
  drawAssetPicture(q, QStringLiteral("assets/icons/crown_premium.svg"),
                   QRectF(circle.center() - QPointF(d.crownWidth * u / 2, d.crownHeight * u / 2),
                          QSizeF(d.crownWidth * u, d.crownHeight * u)));
  paint::PainterSaver ring(q);
  // The border painter gets only a size and draws from the origin, so the origin is moved to the
  // circle's corner.
  q.translate(circle.topLeft());
  ui::CircleGradientBorderPainter(1 * u, QColor::fromRgba(0x33FFFFFF), QColor::fromRgba(0x08FFFFFF))
      .paint(q, circle.size());
}

}  // namespace zelk::screens
