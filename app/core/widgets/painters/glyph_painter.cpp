/*
 * Paints one-colour SVG pictures by recolouring the asset's coverage and keeping the result for
 * reuse. A glyph becomes an asset path and then follows the same route as other assets: the box
 * and the painter's scale give a pixel size, a tinted picture of that size is found or made, and
 * it is drawn back into the box. The tinted pictures sit in one cache shared by all callers.
 */
#include "app/core/widgets/painters/glyph_painter.h"

#include "foundation/assets/asset_bundle.h"
#include "foundation/assets/svg_asset_cache.h"
#include "foundation/paint/picture_cache.h"
#include "foundation/paint/painter_state.h"

#include <cmath>

namespace zelk::ui {
namespace {

struct TintKey {
  QString path;
  QSize pixels;
  QRgb colour;
  bool operator==(const TintKey&) const = default;
};
// Hashes the same fields that equality compares; a field added to the key must be added here too,
// or entries that differ only in it will share a hash.
size_t qHash(const TintKey& k, size_t seed = 0) {
  return qHashMulti(seed, k.path, k.pixels.width(), k.pixels.height(), k.colour);
}

paint::PictureCache<TintKey>& tintedImages() {
  static paint::PictureCache<TintKey> cache(256, 16LL * 1024 * 1024);
  return cache;
}

// Device pixels per logical unit, taken from the lengths of the transformed unit vectors so that
// rotation does not change it. The larger axis wins: ratio 2 with a 1.5 by 1 scale gives 3. The
// 1e-3 floor keeps a collapsed transform from giving zero.
double pixelScale(const QPainter& painter) {
  const double dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  const QTransform& t = painter.worldTransform();
  return dpr * std::max(1e-3, std::max(std::hypot(t.m11(), t.m12()), std::hypot(t.m21(), t.m22())));
}

}  // namespace

QString GlyphPainter::assetPath(Glyph glyph) {
  const char* name = "";
  switch (glyph) {
    case Glyph::Globe:
      name = "globe";
      break;
    case Glyph::Search:
      name = "search";
      break;
    case Glyph::Plus:
      name = "plus";
      break;
    case Glyph::Info:
      name = "info";
      break;
    case Glyph::Shield:
      name = "shield";
      break;
    case Glyph::ShieldOutline:
      name = "shield_outline";
      break;
    case Glyph::CheckCircle:
      name = "check_circle";
      break;
    case Glyph::ErrorOutline:
      name = "error_outline";
      break;
    case Glyph::Camera:
      name = "camera";
      break;
    case Glyph::Close:
      name = "close";
      break;
    case Glyph::Check:
      name = "check";
      break;
  }
  return QStringLiteral("assets/icons/glyphs/") + QLatin1String(name) + QStringLiteral(".svg");
}

QImage GlyphPainter::tintedImage(const QString& assetKey, QSize pixelSize, const QColor& color) {
  if (pixelSize.isEmpty()) {
    return {};
  }
  const TintKey key{assets::AssetBundle::filePath(assetKey), pixelSize, color.rgba()};
  if (auto cached = tintedImages().find(key)) {
    return *cached;
  }
  QImage image = assets::SvgAssetCache::instance().image(assetKey, pixelSize);
  // A failed load is not cached, so the next call asks the asset cache again.
  if (image.isNull()) {
    return {};
  }
  // QImage shares its pixels between copies; detaching keeps the tint out of the untinted picture.
  image.detach();
  {
    // The scope ends the painter before the image is copied into the cache, since copying a QImage
    // that is being painted on makes a deep copy.
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), color);
  }
  tintedImages().insert(key, image);
  return image;
}

void GlyphPainter::paintTinted(QPainter& painter, const QString& assetKey, const QRectF& box, const QColor& color) {
  if (box.isEmpty()) {
    return;
  }
  const double scale = pixelScale(painter);
  // Rounded up so the picture has no fewer pixels than the box covers: 22 units at scale 1.25 are
  // 27.5, giving 28. The smooth transform below absorbs the difference.
  const QSize pixels(static_cast<int>(std::ceil(box.width() * scale)),
                     static_cast<int>(std::ceil(box.height() * scale)));
  const paint::DrawingFor drawing(paint::drawingFor(painter));
  const QImage image = tintedImage(assetKey, pixels, color);
  if (image.isNull()) {
    return;
  }
  paint::PainterSaver saver(painter);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(box, image);
}

void GlyphPainter::paint(QPainter& painter, Glyph glyph, const QRectF& box, const QColor& color) {
  paintTinted(painter, assetPath(glyph), box, color);
}

}  // namespace zelk::ui
