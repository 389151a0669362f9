#pragma once

#include <QImage>
#include <QPainter>
#include <QPointF>
#include <QRect>

#include "foundation/paint/raster/gaussian_blur.h"

namespace zelk::paint {

// A picture kept in a quarter of the memory when it has no colour: the window-sized
// backgrounds are all opaque greys, and at 1440x900 each is 6 MB as RGB32 against 1.5 MB as
// grey; glows and blurred strokes are white with some alpha, kept as their alpha alone.
// Qt draws such images through its general span path, split over its paint threads (and an
// Alpha8 image as black), so they are drawn by widening strips of rows into a small buffer.
class CompactPicture {
 public:
  CompactPicture() = default;
  // `image` as it is; as Grayscale8 when it is opaque and every pixel is a grey; as Alpha8
  // when every pixel is white with some alpha.
  explicit CompactPicture(const QImage& image);
  // An Alpha8 image taken as white with that alpha.
  [[nodiscard]] static CompactPicture fromWhiteAlpha(QImage alpha);

  [[nodiscard]] bool isNull() const { return _image.isNull(); }
  [[nodiscard]] bool isGrey() const { return _image.format() == QImage::Format_Grayscale8; }
  [[nodiscard]] bool isWhiteAlpha() const { return _image.format() == QImage::Format_Alpha8; }
  // The kept image (Grayscale8 when grey, Alpha8 when white), with the picture's device pixel ratio.
  [[nodiscard]] const QImage& image() const { return _image; }
  [[nodiscard]] qreal devicePixelRatio() const { return _image.devicePixelRatio(); }

  // Draws `source` (device pixels of the picture) with its top-left at `target` (the
  // painter's logical coordinates), as QPainter::drawImage would.
  void draw(QPainter& painter, const QPointF& target, const QRect& source) const;
  // `source` as premultiplied ARGB32 (as QImage::copy of the kept image when kept as it is),
  // same ratio; callers may mask it.
  [[nodiscard]] QImage copy(const QRect& source) const;
  // The same into `into` at `ratio`, reusing its pixels when it is already premultiplied ARGB32
  // of that size and shares them with no other image (then nothing is allocated).
  void copyInto(QImage& into, const QRect& source, qreal ratio) const;
  // Whether writeOpaqueInto() can write into `target`: the picture is opaque (grey or RGB32)
  // and `target` is of a 32-bit format.
  [[nodiscard]] bool writesOpaqueInto(const QImage& target) const;
  // Writes `source` (device pixels of the picture) straight into `target`'s pixels with its
  // top-left at `at`, clipped to `target`: the same pixels draw() leaves on it, without the
  // widened strip and its copy.
  void writeOpaqueInto(QImage& target, const QPoint& at, const QRect& source) const;
  // A black shade (Alpha8, laid as shadeByAlpha() lays it) with its top-left at `at` of a
  // target, laid only within `clip` (pixels of the target).
  struct Shade {
    const QImage* alpha = nullptr;
    QPoint at;
    QRect clip;
  };
  // writeOpaqueInto() with `shade` laid over what it writes, in the same pass: the pixels that
  // writing and then shading leave, without reading and writing the shaded ones again.
  void writeOpaqueInto(QImage& target, const QPoint& at, const QRect& source, const Shade& shade) const;
  // A translucent picture (premultiplied ARGB32, laid as blendSourceOver() lays it) with its
  // top-left at `at` of a target, laid only within `clip` (pixels of the target).
  struct Over {
    const QImage* picture = nullptr;
    QPoint at;
    QRect clip;
  };
  // writeOpaqueInto() with `shade` (when given) and then `over` laid over what it writes, each
  // row while it is still at hand: the pixels that writing, shading and laying leave.
  void writeOpaqueInto(QImage& target, const QPoint& at, const QRect& source, const Shade* shade,
                       const Over& over) const;
  // One row of `width` greys written as the opaque pixels writeOpaqueInto() writes for them.
  static void writeGreyRow(const uchar* grey, QRgb* out, int width);
  // The picture blurred, kept grey or white when it is.
  [[nodiscard]] CompactPicture blurred(double sigma, BlurEdge edge) const;

  // Rows widened per strip: below the height at which Qt splits a blit over its threads.
  static constexpr int kStripRows = 64;
  // A grey write of at least this many bytes goes past the caches (a window's background: most
  // of it is not read again before the window's owner reads it).
  static constexpr qint64 kStreamingBytes = 2LL * 1024 * 1024;

  // Draws `source` of an Alpha8 image, taken as white with that alpha, as draw() does.
  static void drawWhiteAlpha(QPainter& painter, const QPointF& target, const QImage& alpha, const QRect& source);

 private:
  QImage _image;
};

}  // namespace zelk::paint
