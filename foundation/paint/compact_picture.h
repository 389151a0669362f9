#pragma once

#include <QImage>
#include <QPainter>
#include <QPointF>
#include <QRect>

#include "foundation/paint/gaussian_blur.h"

namespace zelk::paint {

// An opaque picture kept in a quarter of the memory when it has no colour: the window-sized
// backgrounds are all greys, and at 1440x900 each is 6 MB as RGB32 against 1.5 MB as grey.
// Qt draws a grey image through its general span path, split over its paint threads, so a
// grey picture is drawn by widening strips of rows into a small RGB32 buffer and copying each.
class CompactPicture {
 public:
  CompactPicture() = default;
  // `image` as it is, or as Grayscale8 when it is opaque and every pixel is a grey.
  explicit CompactPicture(const QImage& image);

  [[nodiscard]] bool isNull() const { return _image.isNull(); }
  [[nodiscard]] bool isGrey() const { return _image.format() == QImage::Format_Grayscale8; }
  // The kept image (Grayscale8 when grey), with the picture's device pixel ratio.
  [[nodiscard]] const QImage& image() const { return _image; }
  [[nodiscard]] qreal devicePixelRatio() const { return _image.devicePixelRatio(); }

  // Draws `source` (device pixels of the picture) with its top-left at `target` (the
  // painter's logical coordinates), as QPainter::drawImage would.
  void draw(QPainter& painter, const QPointF& target, const QRect& source) const;
  // `source` as premultiplied ARGB32 (as QImage::copy of the kept image when not grey), same ratio;
  // callers may mask it.
  [[nodiscard]] QImage copy(const QRect& source) const;
  // The picture blurred, kept grey when it is.
  [[nodiscard]] CompactPicture blurred(double sigma, BlurEdge edge) const;

  // Rows widened per strip: below the height at which Qt splits a blit over its threads.
  static constexpr int kStripRows = 64;

 private:
  QImage _image;
};

}  // namespace zelk::paint
