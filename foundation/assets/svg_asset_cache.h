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

// Parsed SVG assets and their renderings, shared by every view that draws asset pictures.
// A key whose file is missing or does not parse is reported once, then stays a quiet miss:
// views ask for their picture on every paint.
class SvgAssetCache {
 public:
  enum class Fit { Contain, Cover };

  [[nodiscard]] static SvgAssetCache& instance();

  // The parsed picture, or null when the file is missing or invalid.
  [[nodiscard]] std::shared_ptr<QSvgRenderer> renderer(const QString& key);

  // The picture drawn into a transparent image of `pixelSize`, centred, scaled to fit inside
  // it or to cover it; a null image when there is no picture. Kept in a bounded cache.
  [[nodiscard]] QImage image(const QString& key, QSize pixelSize, Fit fit = Fit::Contain);

  // Forgets every parsed picture and rendering, failures included.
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

  QHash<QString, std::shared_ptr<QSvgRenderer>> _renderers;
  QSet<QString> _failed;
  paint::PictureCache<ImageKey> _images;
};

// The rectangle that `source` takes when scaled about the centre of `box` to fit inside it or to cover it.
[[nodiscard]] QRectF fittedRect(const QSizeF& source, const QRectF& box, SvgAssetCache::Fit fit);

}  // namespace zelk::assets
