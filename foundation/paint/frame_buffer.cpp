/*
 * The owner widget is both the parent that deletes this buffer and the source of the hide events
 * that empty it.
 */
#include "foundation/paint/frame_buffer.h"

#include <QEvent>
#include <QWidget>

namespace zelk::paint {

FrameBuffer::FrameBuffer(QWidget* owner) : QObject(owner) { owner->installEventFilter(this); }

QImage& FrameBuffer::reuse(const QSize& pixels, qreal dpr) {
  // While a copy of the image shares its pixels, writing would first duplicate them, so a new
  // image is made instead.
  if (_image.size() != pixels || _image.format() != QImage::Format_ARGB32_Premultiplied || !_image.isDetached()) {
    _image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
  }
  _image.setDevicePixelRatio(dpr);
  return _image;
}

qint64 FrameBuffer::bytesFor(const QWidget* root) const {
  return isWithin(qobject_cast<const QWidget*>(parent()), root) ? bytes() : 0;
}

bool FrameBuffer::eventFilter(QObject*, QEvent* event) {
  if (event->type() == QEvent::Hide) {
    clear();
  }
  return false;
}

}  // namespace zelk::paint
