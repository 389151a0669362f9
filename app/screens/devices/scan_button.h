#pragma once

#include "app/core/widgets/painters/text_block.h"
#include "foundation/paint/cached_picture.h"
#include "foundation/paint/shadow.h"

#include <QImage>
#include <QWidget>

#include <functional>
#include <vector>

namespace zelk::screens {

// The round white scan button of the devices views, with the scan icon in black. Its shadows
// spill beyond the disc, so the widget is the disc grown by a margin; taps count on the disc.
class ScanButton : public QWidget {
 public:
  ScanButton(std::function<void()> onTap, QWidget* parent = nullptr);

  // The disc in parent coordinates, its icon size and shadows.
  void place(const QRectF& disc, QSizeF iconSize, std::vector<paint::BoxShadow> shadows);
  [[nodiscard]] QRectF disc() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::function<void()> _onTap;
  double _diameter = 0;
  double _margin = 0;
  QSizeF _iconSize;
  std::vector<paint::BoxShadow> _shadows;
  // The button as placed, by the count of changes of its place.
  paint::CachedPicture<quint64> _cache;
  quint64 _changes = 0;
  bool _pressed = false;
};

// A translucent grey pill with a centred label: the phone's "scan" pill and the desktop's add
// pill. Taps anywhere on the pill.
class ScanPill : public QWidget {
 public:
  ScanPill(std::function<void()> onTap, QWidget* parent = nullptr);

  void place(const QRectF& pill, double radius, QString label, ui::TextStyle style,
             std::vector<paint::BoxShadow> shadows);
  [[nodiscard]] QRectF pill() const;
  [[nodiscard]] const QString& label() const { return _label; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::function<void()> _onTap;
  QSizeF _size;
  double _radius = 0;
  double _margin = 0;
  QString _label;
  ui::TextStyle _style;
  std::vector<paint::BoxShadow> _shadows;
  // Kept: the radar's steps and the background beneath repaint the pill many times a second.
  paint::CachedPicture<> _picture;
  quint64 _placed = 0;

  void _paintPill(QPainter& painter);
};

// How far a list of box shadows reaches beyond its box.
[[nodiscard]] double shadowReach(const std::vector<paint::BoxShadow>& shadows);

}  // namespace zelk::screens
