/*
 * Draws a country's rectangular flag with rounded corners, or nothing when there is no picture.
 * assetPath checks the code and builds the file path; paint works out the size in device pixels,
 * takes the finished picture from a cache or renders and clips it, and draws it into the box.
 * Codes that give no path are reported once each.
 */
#include "app/core/widgets/flags/rect_flag_painter.h"

#include "foundation/assets/asset_bundle.h"
#include "foundation/assets/svg_asset_cache.h"
#include "foundation/paint/picture_cache.h"
#include "foundation/paint/layer.h"
#include "foundation/paint/painter_state.h"

#include <QLoggingCategory>
#include <QPainterPath>
#include <QRegularExpression>
#include <QSet>

#include <cmath>

namespace zelk::ui {
namespace {
Q_LOGGING_CATEGORY(lcRectFlag, "zelk.ui.flags.rect")

struct RoundedKey {
  QString path;
  QSize pixels;
  // Kept in the painter's logical units, as the caller passed it. It belongs to the key because
  // the corners are cut into the stored picture.
  double cornerRadius;
  bool operator==(const RoundedKey&) const = default;
};
size_t qHash(const RoundedKey& k, size_t seed = 0) {
  return qHashMulti(seed, k.path, k.pixels.width(), k.pixels.height(), k.cornerRadius);
}

paint::PictureCache<RoundedKey>& roundedImages() {
  static paint::PictureCache<RoundedKey> cache(128, 8LL * 1024 * 1024);
  return cache;
}

double pixelScale(const QPainter& painter) {
  const double dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  const QTransform& t = painter.worldTransform();
  return dpr * std::max(1e-3, std::max(std::hypot(t.m11(), t.m12()), std::hypot(t.m21(), t.m22())));
}
}  // namespace

QString RectFlagPainter::assetPath(const QString& countryCode) {
  static const QRegularExpression plainCode(QStringLiteral("^[a-z0-9_-]*$"));
  const QString code = countryCode.toLower();
  // The empty code passes and gives a path ending in "/.svg", which paint then treats as any other
  // missing file.
  if (code.size() > 16 || !plainCode.match(code).hasMatch()) {
    return {};
  }
  return QStringLiteral("assets/icons/flags_rect/") + code + QStringLiteral(".svg");
}

void RectFlagPainter::paint(QPainter& painter, const QRectF& box, const QString& countryCode, double cornerRadius) {
  if (box.isEmpty()) {
    return;
  }
  const QString asset = assetPath(countryCode);
  if (asset.isEmpty()) {
    // Lives as long as the process, so repaints do not repeat the warning.
    static QSet<QString> reported;
    if (!reported.contains(countryCode)) {
      reported.insert(countryCode);
      qCWarning(lcRectFlag) << "no rectangular flag for the code" << countryCode;
    }
    return;
  }
  const double scale = pixelScale(painter);
  const QSize pixels(static_cast<int>(std::ceil(box.width() * scale)),
                     static_cast<int>(std::ceil(box.height() * scale)));
  const paint::DrawingFor drawing(paint::drawingFor(painter));
  const RoundedKey key{assets::AssetBundle::filePath(asset), pixels, cornerRadius};
  std::optional<QImage> image = roundedImages().find(key);
  if (!image) {
    const QImage picture = assets::SvgAssetCache::instance().render(asset, pixels, assets::SvgAssetCache::Fit::Cover);
    if (picture.isNull()) {
      return;
    }
    paint::Layer layer(QRectF(QPointF(0, 0), QSizeF(pixels)), 1.0);
    layer.painter().drawImage(0, 0, picture);
    QPainterPath rounded;
    // Converts the radius from box units to picture pixels: 8 in a box 64 wide, rendered 128
    // pixels wide, becomes 16.
    const double r = cornerRadius * pixels.width() / box.width();
    rounded.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(pixels)), r, r);
    layer.keepInside(rounded);
    image = layer.image();
    roundedImages().insert(key, *image);
  }
  paint::PainterSaver saver(painter);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(box, *image);
}

}  // namespace zelk::ui
