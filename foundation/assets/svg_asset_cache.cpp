/*
 * Draws SVG assets into images and keeps the results by key, pixel size and fit. image() answers
 * from the bounded cache or falls through to render(), which parses the file, draws it once and
 * lets the parsed picture go. Failed keys are kept in a separate set that renderer() consults
 * first, which is what makes repeated misses cheap and quiet.
 */
#include "foundation/assets/svg_asset_cache.h"

#include "foundation/assets/asset_bundle.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>

namespace zelk::assets {
namespace {
Q_LOGGING_CATEGORY(lcSvgAssets, "zelk.assets.svg")

// Flags and glyphs at a few sizes and densities each; the bytes bound the large pictures.
constexpr std::size_t kMaxImages = 512;
// At 4 bytes a pixel, 512 images reach 48 MiB at about 157 by 157 pixels each; for larger averages
// this limit is the tighter one.
constexpr qint64 kMaxImageBytes = 48LL * 1024 * 1024;
}  // namespace

SvgAssetCache& SvgAssetCache::instance() {
  static SvgAssetCache cache;
  return cache;
}

SvgAssetCache::SvgAssetCache() : _images(kMaxImages, kMaxImageBytes) {}

std::shared_ptr<QSvgRenderer> SvgAssetCache::renderer(const QString& key) {
  // A failure sticks until clear(): a file that appears later under the same key is not noticed
  // before then.
  if (_failed.contains(key)) {
    return nullptr;
  }
  const QString path = AssetBundle::filePath(key);
  if (path.isEmpty() || !QFileInfo(path).isFile()) {
    qCWarning(lcSvgAssets) << "picture" << key << "is not among the assets";
    _failed.insert(key);
    return nullptr;
  }
  auto renderer = std::make_shared<QSvgRenderer>(path);
  if (!renderer->isValid()) {
    qCWarning(lcSvgAssets) << "picture" << key << "could not be read";
    _failed.insert(key);
    return nullptr;
  }
  return renderer;
}

QImage SvgAssetCache::image(const QString& key, QSize pixelSize, Fit fit) {
  if (pixelSize.isEmpty()) {
    return {};
  }
  const ImageKey cacheKey{key, pixelSize, fit};
  if (auto cached = _images.find(cacheKey)) {
    return *cached;
  }
  QImage out = render(key, pixelSize, fit);
  // Null results take no cache slot; a failed key is already remembered by renderer().
  if (!out.isNull()) {
    _images.insert(cacheKey, out);
  }
  return out;
}

QImage SvgAssetCache::render(const QString& key, QSize pixelSize, Fit fit) {
  if (pixelSize.isEmpty()) {
    return {};
  }
  const auto svg = renderer(key);
  if (!svg) {
    return {};
  }
  QImage out(pixelSize, QImage::Format_ARGB32_Premultiplied);
  // A new QImage has undefined pixels, and the bands left by Fit::Contain are never drawn over.
  out.fill(Qt::transparent);
  {
    QPainter painter(&out);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const QRectF box(QPointF(0, 0), QSizeF(pixelSize));
    painter.setClipRect(box);
    svg->render(&painter, fittedRect(svg->viewBoxF().size(), box, fit));
  }
  return out;
}

void SvgAssetCache::clear() {
  _failed.clear();
  _images.clear();
}

QRectF fittedRect(const QSizeF& source, const QRectF& box, SvgAssetCache::Fit fit) {
  // Without a size there is no aspect to keep, and the divisions below would be by zero.
  if (source.isEmpty()) {
    return box;
  }
  const double sx = box.width() / source.width();
  const double sy = box.height() / source.height();
  // For a 4 by 3 source in an 8 by 8 box the ratios are 2 and 2.67: the smaller gives 8 by 6
  // inside the box, the larger 10.67 by 8, which overhangs at the sides.
  const double s = fit == SvgAssetCache::Fit::Cover ? std::max(sx, sy) : std::min(sx, sy);
  const QSizeF scaled = source * s;
  return {box.center() - QPointF(scaled.width() / 2, scaled.height() / 2), scaled};
}

}  // namespace zelk::assets
