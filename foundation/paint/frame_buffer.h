#pragma once

#include "foundation/paint/picture_cache.h"

#include <QImage>
#include <QObject>

class QWidget;

namespace zelk::paint {

// An image a widget fills again on every frame (the glass over the moving background), kept
// between frames so that no frame allocates it: a fresh picture of some hundred kilobytes per
// frame costs more in page faults than the drawing. Let go whenever the widget hides, as a kept
// picture is, and counted and emptied with the picture caches.
class FrameBuffer final : public QObject, public PictureCacheBase {
 public:
  explicit FrameBuffer(QWidget* owner);

  // The buffer; empty at first and after a hide.
  [[nodiscard]] QImage& image() { return _image; }
  // The buffer as premultiplied ARGB32 of `pixels` at `dpr`, its old pixels left as they were
  // when it already had that size and format (its content is the caller's to write).
  QImage& reuse(const QSize& pixels, qreal dpr);

  void clear() override { _image = QImage(); }
  [[nodiscard]] qint64 bytes() const override { return _image.sizeInBytes(); }
  [[nodiscard]] qint64 bytesFor(const QWidget* root) const override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QImage _image;
};

}  // namespace zelk::paint
