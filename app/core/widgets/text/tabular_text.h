#pragma once

#include "app/core/widgets/painters/text_block.h"

#include <QFont>
#include <QPainter>
#include <QString>

#include <vector>

class QPaintDevice;

namespace zelk::ui {

// One line with tabular figures: every digit stands in a cell as wide as the widest
// digit of the font, so a running timer does not shift as its digits change. (The
// fonts' own "tnum" feature is out of reach of this Qt.) Other characters keep their
// own advance; `letterSpacing` (logical pixels, may be negative) follows each one.
class TabularText {
 public:
  TabularText(QString text, TextStyle style, double letterSpacing = 0, const QPaintDevice* device = nullptr);

  [[nodiscard]] double width() const { return _width; }
  // The style's line box, or the font's height when it has no line height.
  [[nodiscard]] double height() const { return _height; }
  [[nodiscard]] double digitCell() const { return _digitCell; }
  // Left edge of each character's cell, from the left of the line.
  [[nodiscard]] const std::vector<double>& cellLefts() const { return _lefts; }
  [[nodiscard]] const QString& text() const { return _text; }
  [[nodiscard]] const QFont& font() const { return _font; }
  // Where character `i` is drawn from (its baseline's left end) with the line at `topLeft`.
  [[nodiscard]] QPointF origin(qsizetype i, const QPointF& topLeft) const;

  void paint(QPainter& painter, const QPointF& topLeft) const;
  // Character `i` alone, drawn from `origin` as paint() draws it.
  void paintCharacter(QPainter& painter, qsizetype i, const QPointF& origin) const;

 private:
  QString _text;
  TextStyle _style;
  QFont _font;
  double _digitCell = 0;
  double _width = 0;
  double _height = 0;
  double _ascent = 0;
  double _baselineOffset = 0;
  std::vector<double> _lefts;
  std::vector<double> _cells;
  std::vector<double> _advances;
};

}  // namespace zelk::ui
