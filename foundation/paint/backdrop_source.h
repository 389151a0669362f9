#pragma once

#include "foundation/paint/compact_picture.h"
#include "foundation/paint/picture_cache.h"

#include <QImage>
#include <QPainter>
#include <QRectF>

#include <memory>
#include <optional>

class QWidget;

namespace zelk::paint {

class ShadeBeneath;

// What lies beneath a translucent surface, so that glass can blur it. A source
// paints its own pixels of a rectangle given in its own coordinates.
class BackdropSource {
 public:
  virtual ~BackdropSource() = default;

  // Paints the source's content; the painter's origin is the source's origin.
  virtual void paintBackdrop(QPainter& painter, const QRectF& rect) const = 0;
  // The widget whose coordinates the source uses, or null for a free source
  // (then rectangles are in the caller's window coordinates).
  [[nodiscard]] virtual const QWidget* sourceWidget() const { return nullptr; }

  // A number that changes whenever the source's pixels do, or none when the
  // source cannot tell (then nothing blurred is kept between calls).
  [[nodiscard]] virtual std::optional<quint64> backdropGeneration() const { return std::nullopt; }

  // The pixels beneath `rect` (source coordinates) blurred by `sigma` (logical
  // pixels, the source's own pixels read past rect's edge, its edge repeated past
  // its own), as an image of rect's size at `dpr`, origin at rect's top-left.
  // Surfaces asking for the same rectangle and sigma while the generation stays
  // share one blurred copy (for as long as one of them is on show: see DrawingFor); a source
  // may override this to share more.
  [[nodiscard]] virtual QImage blurredBackdrop(const QRectF& rect, double sigma, qreal dpr) const;
  // The same pixels written into `into`, whose own pixels are reused when it already has the
  // size, format and ratio and shares them with no other image: a surface drawn on every step
  // of a moving backdrop then allocates nothing. Otherwise `into` becomes a new image.
  virtual void blurredBackdropInto(QImage& into, const QRectF& rect, double sigma, qreal dpr) const;
  // The blurred picture blurredBackdropInto() copies from, when the source keeps a whole one, and
  // the device pixel of it where `rect`'s top-left lies: a surface that lays it straight into its
  // target then reads it in place, copying nothing. None by default.
  struct BlurredPicture {
    CompactPicture picture;
    QPoint at;
  };
  [[nodiscard]] virtual std::optional<BlurredPicture> blurredPicture(const QRectF& rect, double sigma,
                                                                     qreal dpr) const {
    (void)rect;
    (void)sigma;
    (void)dpr;
    return std::nullopt;
  }

  // A shade lying straight on the source with nothing painted between them (see ShadeBeneath),
  // which a source that writes its own pixels may write with them. By default its widget lays it.
  virtual void foldShadeBeneath(const std::weak_ptr<ShadeBeneath>& shade) const { (void)shade; }

  // How many blurs the source has run, for tests and figures.
  [[nodiscard]] int blurRenders() const { return _blurRenders; }

 protected:
  void countBlurRender() const { ++_blurRenders; }

 private:
  struct BlurKey {
    double x, y, width, height;
    double sigma;
    qreal dpr;
    bool operator==(const BlurKey&) const = default;
  };
  friend size_t qHash(const BlurKey& k, size_t seed = 0) {
    return qHashMulti(seed, k.x, k.y, k.width, k.height, k.sigma, k.dpr);
  }
  mutable PictureCache<BlurKey> _blurred{8, 32LL * 1024 * 1024};
  mutable std::optional<quint64> _blurredGeneration;
  mutable int _blurRenders = 0;
};

// A fixed image as the backdrop (logical coordinates, the image's own ratio).
class ImageBackdropSource final : public BackdropSource {
 public:
  explicit ImageBackdropSource(QImage image) : _image(std::move(image)) {}
  void paintBackdrop(QPainter& painter, const QRectF& rect) const override;
  [[nodiscard]] std::optional<quint64> backdropGeneration() const override { return 0; }

 private:
  QImage _image;
};

// The pixels beneath `rect` (source coordinates) as an opaque-where-painted
// image of rect's size at `dpr`, origin at rect's top-left.
[[nodiscard]] QImage grabBackdrop(const BackdropSource& source, const QRectF& rect, qreal dpr);

// The rectangle of `widget` in the source's coordinates.
[[nodiscard]] QRectF rectInSource(const BackdropSource& source, const QWidget& widget);

}  // namespace zelk::paint
