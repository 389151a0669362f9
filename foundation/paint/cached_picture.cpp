#include "foundation/paint/cached_picture.h"

#include <QEvent>
#include <QPaintDevice>
#include <QPointer>
#include <QWidget>

#include <cmath>

namespace zelk::paint {

// Installed on the widget the picture is drawn on; goes with the picture, and with it the filter.
class CachedPicture::HideWatch final : public QObject {
 public:
  HideWatch(CachedPicture& picture, QWidget* owner) : _picture(picture), _owner(owner) {
    owner->installEventFilter(this);
  }
  [[nodiscard]] QWidget* owner() const { return _owner; }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Hide) {
      _picture.clear();
    }
    return false;
  }

 private:
  CachedPicture& _picture;
  QPointer<QWidget> _owner;
};

CachedPicture::CachedPicture() = default;
CachedPicture::~CachedPicture() = default;

void CachedPicture::_watch(QWidget* owner) {
  if (!_hideWatch || _hideWatch->owner() != owner) {
    _hideWatch = std::make_unique<HideWatch>(*this, owner);
  }
}

void CachedPicture::draw(QPainter& target, const QRegion& region, const QSize& size, const QString& key,
                         const PaintFn& paint) {
  if (size.isEmpty()) {
    return;
  }
  if (auto* owner = dynamic_cast<QWidget*>(target.device())) {
    _watch(owner);
  }
  const qreal dpr = target.device() ? target.device()->devicePixelRatioF() : 1.0;
  const QSize pixels(static_cast<int>(std::ceil(size.width() * dpr - 1e-9)),
                     static_cast<int>(std::ceil(size.height() * dpr - 1e-9)));
  if (_image.isNull() || _image.size() != pixels || _image.devicePixelRatio() != dpr || key != _key) {
    if (_image.size() != pixels) {
      _image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    }
    _image.setDevicePixelRatio(dpr);
    _image.fill(Qt::transparent);
    QPainter layer(&_image);
    paint(layer);
    layer.end();
    _key = key;
    ++_renders;
  }
  drawImageInRegion(target, QPointF(0, 0), _image, region);
}

void CachedPicture::clear() {
  _image = QImage();
  _key.clear();
}

void drawImageInRegion(QPainter& target, const QPointF& topLeft, const QImage& image, const QRegion& region) {
  if (region.rectCount() <= 1) {
    target.drawImage(topLeft, image);
    return;
  }
  target.save();
  for (const QRect& r : region) {
    target.setClipRect(r);
    target.drawImage(topLeft, image);
  }
  target.restore();
}

}  // namespace zelk::paint
