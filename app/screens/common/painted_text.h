#pragma once

#include "app/core/widgets/painters/text_block.h"
#include "foundation/paint/cached_picture.h"

#include <QString>
#include <QWidget>

namespace zelk::screens {

// A line or paragraph of text as its own widget, so it can sit above the radar's layers. Its
// height follows the text at the given width. Takes no input.
class PaintedText : public QWidget {
 public:
  explicit PaintedText(QWidget* parent = nullptr);

  void setText(const QString& text);
  [[nodiscard]] const QString& text() const { return _text; }
  // Places the box's top-left at `topLeft` (parent coordinates), `width` wide.
  void place(QPointF topLeft, double width, ui::TextStyle style, Qt::Alignment alignment = Qt::AlignHCenter);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void _apply();

  QString _text;
  ui::TextStyle _style;
  Qt::Alignment _alignment = Qt::AlignHCenter;
  QPointF _topLeft;
  double _width = 0;
  // The text as last laid out and drawn: the radar's steps and the background beneath repaint
  // it many times a second. Every change of what it shows goes through _apply().
  paint::CachedPicture<> _picture;
  quint64 _generation = 0;
};

}  // namespace zelk::screens
