#pragma once

#include "foundation/paint/picture_cache.h"
#include "foundation/paint/raster/laid_runs.h"

#include <QImage>
#include <QPainter>
#include <QRegion>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>

namespace zelk::paint {

// The device pixels of `size` logical pixels at `dpr`, rounded up.
[[nodiscard]] QSize devicePixelsOf(const QSizeF& size, qreal dpr);

// Draws `image` at `topLeft` (the painter's logical coordinates; no transform beyond a
// translation) within `region`. A premultiplied or Alpha8 image (drawn as black with its alpha)
// that lands on whole device pixels of a raster image is laid straight into its pixels (see
// StraightTarget); otherwise it is drawn one clip rectangle of `region` at a time: with a single
// rectangle as its clip Qt blends the image directly, while a clip of several takes the span path.
// With `runs` (the image's own), a premultiplied image laid straight is laid only where it holds
// anything.
void drawImageInRegion(QPainter& target, const QPointF& topLeft, const QImage& image, const QRegion& region,
                       const LaidRuns* runs = nullptr);

// A widget's own drawing kept as one premultiplied picture at the device's ratio, for the
// many frames in which only what lies beneath it changed (the moving background). Copying
// such a picture is a straight blend per clip rectangle; drawing paths, gradients and text
// again takes Qt's span painting, which splits every tall area over its paint threads.
// The key (== comparable) names everything the drawing depends on besides the size and ratio.
//
// The picture belongs to its owner widget: given, or else the widget it is first drawn on or for
// (see DrawingFor). It goes whenever that widget hides (its tab offstage, its page covered, the window in the tray)
// or goes; it is painted again at its next draw: a hidden screen holds none of its pictures.
template <typename Key = QString>
class CachedPicture final : public PictureCacheBase {
 public:
  using PaintFn = std::function<void(QPainter&)>;

  explicit CachedPicture(QWidget* owner = nullptr)
      : _watch([this](QWidget*, UserWatch::Change change) {
          if (change != UserWatch::Change::Shown) {
            clear();
          }
        }) {
    if (owner) {
      _own(owner);
    }
  }

  // Draws the picture for `key` at the painter's origin within `region` (the paint event's),
  // painting it first with `paint` (onto transparent, in logical coordinates) when the key,
  // the size or the ratio changed since the last time.
  void draw(QPainter& target, const QRegion& region, const QSize& size, const Key& key, const PaintFn& paint) {
    if (size.isEmpty()) {
      return;
    }
    if (!_owner) {
      if (auto* widget = dynamic_cast<QWidget*>(target.device())) {
        _own(widget);
      }
    }
    const qreal dpr = target.device() ? target.device()->devicePixelRatioF() : 1.0;
    const QSize pixels = devicePixelsOf(size, dpr);
    // The runs are worked out at the picture's second draw: one painted anew for every frame
    // would only pay for them.
    const bool kept = holds(key, pixels, dpr);
    const QImage& image = picture(key, pixels, dpr, paint);
    if (kept && !_runs.fits(image.size())) {
      _runs = LaidRuns::of(image);
    }
    drawImageInRegion(target, QPointF(0, 0), image, region, &_runs);
  }

  // The picture for `key` of `pixels` device pixels at `dpr`, painted first with `paint` (onto
  // transparent, the origin at its top-left corner) when it does not hold one already.
  const QImage& picture(const Key& key, const QSize& pixels, qreal dpr, const PaintFn& paint) {
    if (!_owner) {
      // Painted off screen for a widget (a list drawing its rows into its own layer).
      if (QWidget* widget = DrawingFor::current()) {
        _own(widget);
      }
    }
    if (!holds(key, pixels, dpr)) {
      if (_image.size() != pixels) {
        _image = _spare.size() == pixels ? std::exchange(_spare, QImage())
                                         : QImage(pixels, QImage::Format_ARGB32_Premultiplied);
      }
      _spare = QImage();
      _image.setDevicePixelRatio(dpr);
      _image.fill(Qt::transparent);
      {
        const DrawingFor drawing(_owner);
        QPainter layer(&_image);
        paint(layer);
      }
      _runs = {};
      _key = key;
      ++_renders;
    }
    return _image;
  }
  [[nodiscard]] bool holds(const Key& key, const QSize& pixels, qreal dpr) const {
    return !_image.isNull() && _image.size() == pixels && _image.devicePixelRatio() == dpr && _key == key;
  }

  // Forgets the picture: the next draw paints it again.
  void clear() override {
    _image = QImage();
    _spare = QImage();
    _runs = {};
    _key.reset();
  }
  [[nodiscard]] qint64 bytes() const override { return _image.sizeInBytes() + _spare.sizeInBytes() + _runs.bytes(); }
  [[nodiscard]] qint64 bytesFor(const QWidget* root) const override { return isWithin(_owner, root) ? bytes() : 0; }

  // Hands the picture's pixels over (to lend them to another picture) and forgets it.
  [[nodiscard]] QImage take() {
    _key.reset();
    _spare = QImage();
    _runs = {};
    return std::exchange(_image, QImage());
  }
  // Pixels to paint the next picture into when it is of their size.
  void adopt(QImage pixels) {
    if (_image.isNull()) {
      _spare = std::move(pixels);
    }
  }

  // How often the picture was painted, for tests and figures.
  [[nodiscard]] int renders() const { return _renders; }
  [[nodiscard]] const QImage& image() const { return _image; }

 private:
  void _own(QWidget* owner) {
    _owner = owner;
    _watch.watch(owner);
  }

  QImage _image;
  QImage _spare;
  LaidRuns _runs;
  std::optional<Key> _key;
  int _renders = 0;
  QPointer<QWidget> _owner;
  UserWatch _watch;
};

}  // namespace zelk::paint
