#pragma once

#include <QImage>
#include <QPainter>
#include <QRegion>
#include <QString>

#include <functional>
#include <memory>

class QWidget;

namespace zelk::paint {

// A widget's own drawing kept as one premultiplied picture at the device's ratio, for the
// many frames in which only what lies beneath it changed (the moving background). Copying
// such a picture is a straight blend per clip rectangle; drawing paths, gradients and text
// again takes Qt's span painting, which splits every tall area over its paint threads.
// The key names everything the drawing depends on besides the size and ratio.
//
// Drawn on a widget, the picture is let go whenever that widget is hidden (its tab offstage, its
// page covered, the window in the tray) and painted again at its next draw: a hidden screen
// holds none of its pictures.
class CachedPicture {
 public:
  using PaintFn = std::function<void(QPainter&)>;

  CachedPicture();
  ~CachedPicture();
  CachedPicture(const CachedPicture&) = delete;
  CachedPicture& operator=(const CachedPicture&) = delete;

  // Draws the picture for `key` at the painter's origin within `region` (the paint event's),
  // painting it first with `paint` (onto transparent, in logical coordinates) when the key,
  // the size or the ratio changed since the last time.
  void draw(QPainter& target, const QRegion& region, const QSize& size, const QString& key, const PaintFn& paint);
  // Forgets the picture: the next draw paints it again.
  void clear();

  // How often the picture was painted, for tests and figures.
  [[nodiscard]] int renders() const { return _renders; }
  [[nodiscard]] const QImage& image() const { return _image; }

 private:
  class HideWatch;
  void _watch(QWidget* owner);

  QImage _image;
  QString _key;
  int _renders = 0;
  std::unique_ptr<HideWatch> _hideWatch;
};

// Draws `image` at `topLeft` (device pixels of the painter's device, no transform beyond a
// translation) one clip rectangle of `region` at a time: with a single rectangle as its
// clip Qt blends the image directly, while a clip of several takes the span path.
void drawImageInRegion(QPainter& target, const QPointF& topLeft, const QImage& image, const QRegion& region);

}  // namespace zelk::paint
