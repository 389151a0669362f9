#pragma once

#include "foundation/paint/picture_cache.h"

#include <QHash>
#include <QImage>
#include <QSet>
#include <QSize>
#include <QString>

#include <memory>

class QSvgRenderer;

namespace zelk::assets {

// Renderings of SVG assets, shared by every view that draws asset pictures.
// A key whose file is missing or does not parse is reported once, then stays a quiet miss:
// views ask for their picture on every paint.
class SvgAssetCache {
 public:
  enum class Fit { Contain, Cover };

  [[nodiscard]] static SvgAssetCache& instance();

  // The picture parsed afresh, or null when the file is missing or invalid. Not kept: a parsed
  // flag holds its elements and, once drawn, every path's outline, up to a few MB for a detailed
  // one, and only a rendering at a new size needs it again.
  [[nodiscard]] std::shared_ptr<QSvgRenderer> renderer(const QString& key);

  // The picture drawn into a transparent image of `pixelSize`, centred, scaled to fit inside
  // it or to cover it; a null image when there is no picture. Kept in a bounded cache.
  [[nodiscard]] QImage image(const QString& key, QSize pixelSize, Fit fit = Fit::Contain);
  // The same drawing, not kept: for a caller that makes a picture of its own from it (a flag
  // cut round) and keeps that one.
  [[nodiscard]] QImage render(const QString& key, QSize pixelSize, Fit fit = Fit::Contain);

  // Forgets every rendering, failures included.
  void clear();

  // How many keys were reported missing or invalid so far (tests count warnings by it).
  [[nodiscard]] int reportedFailures() const { return _failed.size(); }

 private:
  SvgAssetCache();

  struct ImageKey {
    QString asset;
    QSize pixels;
    Fit fit;
    bool operator==(const ImageKey&) const = default;
  };
  friend size_t qHash(const ImageKey& k, size_t seed = 0) {
    return qHashMulti(seed, k.asset, k.pixels.width(), k.pixels.height(), static_cast<int>(k.fit));
  }

  QSet<QString> _failed;
  paint::PictureCache<ImageKey> _images;
};

// The rectangle that `source` takes when scaled about the centre of `box` to fit inside it or to cover it.
[[nodiscard]] QRectF fittedRect(const QSizeF& source, const QRectF& box, SvgAssetCache::Fit fit);

}  // namespace zelk::assets
