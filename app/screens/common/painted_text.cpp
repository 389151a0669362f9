/*
 * Shows a text block in a widget that sizes itself to it. setText() and place() store their values
 * and run _apply(), which measures, sets the geometry and raises the generation that paintEvent()
 * uses as the picture's key.
 */
#include "app/screens/common/painted_text.h"

#include <QPaintEvent>
#include <QPainter>

#include <cmath>

namespace zelk::screens {

PaintedText::PaintedText(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

void PaintedText::setText(const QString& text) {
  if (text == _text) {
    return;
  }
  _text = text;
  _apply();
}

void PaintedText::place(QPointF topLeft, double width, ui::TextStyle style, Qt::Alignment alignment) {
  _topLeft = topLeft;
  _width = width;
  _style = std::move(style);
  _alignment = alignment;
  _apply();
}

void PaintedText::_apply() {
  const ui::TextBlock block(_text, _style, _width, _alignment, this);
  // Rounded up with 2 to spare, so a fractional height does not cut the last line: 20.3 gives 23.
  setGeometry(QRectF(_topLeft, QSizeF(_width, std::ceil(block.height()) + 2)).toAlignedRect());
  ++_generation;
  update();
}

void PaintedText::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  _picture.draw(painter, event->region(), size(), QString::number(_generation), [this](QPainter& p) {
    ui::TextBlock(_text, _style, _width, _alignment, this).paint(p, QPointF(0, 0));
  });
}

}  // namespace zelk::screens
