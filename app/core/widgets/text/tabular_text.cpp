/*
 * Lays out one line of text character by character so that digits keep equal cells, then draws it
 * from the stored positions. The constructor does the measuring and fills three lists with one
 * entry per QChar, all indexed alike. origin() turns an entry into a baseline point, and paint()
 * draws each character there.
 */
#include "app/core/widgets/text/tabular_text.h"

#include "foundation/paint/painter_state.h"

#include <QFontMetricsF>

#include <algorithm>

namespace zelk::ui {

TabularText::TabularText(QString text, TextStyle style, double letterSpacing, const QPaintDevice* device)
    : _text(std::move(text)), _style(std::move(style)), _font(_style.font(device)) {
  const QFontMetricsF metrics(_font, const_cast<QPaintDevice*>(device));
  for (char16_t d = u'0'; d <= u'9'; ++d) {
    _digitCell = std::max(_digitCell, metrics.horizontalAdvance(QChar(d)));
  }
  double x = 0;
  for (qsizetype i = 0; i < _text.size(); ++i) {
    const QChar ch = _text.at(i);
    const double advance = metrics.horizontalAdvance(ch);
    const double cell = ch.isDigit() ? _digitCell : advance;
    _lefts.push_back(x);
    _cells.push_back(cell);
    _advances.push_back(advance);
    // With cells of 40 and a spacing of -3.25, "88" gets lefts 0 and 36.75 and a width of 76.75.
    x += cell + (i + 1 < _text.size() ? letterSpacing : 0.0);
  }
  _width = std::max(0.0, x);
  _ascent = metrics.ascent();
  const double glyphs = metrics.ascent() + metrics.descent();
  _height = _style.lineHeight > 0 ? _style.size * _style.lineHeight : metrics.height();
  // Spare line height is split evenly above and below the glyphs: a box of 84 with ascent 63 and
  // descent 16 puts the baseline at 65.5.
  _baselineOffset = (_height - glyphs) / 2 + _ascent;
}

QPointF TabularText::origin(qsizetype i, const QPointF& topLeft) const {
  // A narrow digit sits in the middle of its cell.
  return {topLeft.x() + _lefts[i] + (_cells[i] - _advances[i]) / 2, topLeft.y() + _baselineOffset};
}

void TabularText::paint(QPainter& painter, const QPointF& topLeft) const {
  paint::PainterSaver saver(painter);
  painter.setFont(_font);
  painter.setPen(_style.color);
  for (qsizetype i = 0; i < _text.size(); ++i) {
    painter.drawText(origin(i, topLeft), QString(_text.at(i)));
  }
}

void TabularText::paintCharacter(QPainter& painter, qsizetype i, const QPointF& origin) const {
  paint::PainterSaver saver(painter);
  painter.setFont(_font);
  painter.setPen(_style.color);
  painter.drawText(origin, QString(_text.at(i)));
}

}  // namespace zelk::ui
