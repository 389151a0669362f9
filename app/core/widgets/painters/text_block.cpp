/*
 * Turns a design text style into a QFont and uses it to measure, shrink and lay out text. The
 * point size depends on the device's DPI, so measuring, layout and painting agree only when they
 * work with the same device. A block does its whole layout in the constructor, and painting just
 * draws the finished lines.
 */
#include "app/core/widgets/painters/text_block.h"

#include "foundation/paint/painter_state.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPaintDevice>
#include <QScreen>
#include <QTextLine>

#include <algorithm>

namespace zelk::ui {
namespace {

double logicalDpi(const QPaintDevice* device) {
  if (device && device->logicalDpiY() > 0) {
    return device->logicalDpiY();
  }
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->logicalDotsPerInchY() : 96.0;
}

}  // namespace

QFont TextStyle::font(const QPaintDevice* device) const {
  QFont f(family);
  // A point is 1/72 inch, so 14 pixels at 96 DPI become 10.5 points, with the fraction kept.
  f.setPointSizeF(size * 72.0 / logicalDpi(device));
  f.setWeight(static_cast<QFont::Weight>(std::clamp(weight, 100, 900)));
  f.setHintingPreference(QFont::PreferNoHinting);
  return f;
}

double lineWidth(const QString& text, const TextStyle& style, const QPaintDevice* device) {
  return QFontMetricsF(style.font(device), const_cast<QPaintDevice*>(device)).horizontalAdvance(text);
}

FittedLine fitLine(const QString& text, TextStyle style, double width, double minimumSize, const QPaintDevice* device) {
  width = std::max(0.0, width);
  double natural = lineWidth(text, style, device);
  // Advances grow about linearly with the size; hinting and rounding may need a step more.
  for (int i = 0; i < 8 && natural > width && style.size > minimumSize; ++i) {
    // Size 20 with a natural width of 200 and 150 available gives min(19.6, 15) = 15. The 0.98
    // factor cuts at least 2% a pass, down to the minimum, so a text barely too wide still makes
    // progress.
    style.size = std::max(minimumSize, std::min(style.size * 0.98, style.size * width / natural));
    natural = lineWidth(text, style, device);
  }
  if (natural <= width) {
    return {text, style};
  }
  const QFontMetricsF metrics(style.font(device), const_cast<QPaintDevice*>(device));
  return {metrics.elidedText(text, Qt::ElideRight, width), style};
}

TextBlock::TextBlock(QString text, TextStyle style, double width, Qt::Alignment alignment, const QPaintDevice* device)
    : _style(std::move(style)),
      _layout(std::make_unique<QTextLayout>(std::move(text), _style.font(device), const_cast<QPaintDevice*>(device))) {
  QTextOption option(alignment);
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  _layout->setTextOption(option);
  _layout->setCacheEnabled(true);
  _layout->beginLayout();
  double y = 0;
  while (true) {
    QTextLine line = _layout->createLine();
    if (!line.isValid()) {
      break;
    }
    line.setLineWidth(std::max(0.0, width));
    const double box = _style.lineHeight > 0 ? _style.size * _style.lineHeight : line.height();
    // Half the spare height goes above the glyphs: a 21 pixel box around 17 pixels of ascent plus
    // descent shifts the line by 2. A box lower than the glyphs gives a negative shift.
    line.setPosition(QPointF(0, y + (box - line.ascent() - line.descent()) / 2));
    y += box;
  }
  _layout->endLayout();
  _height = y;
}

double TextBlock::naturalWidth() const {
  double widest = 0;
  for (int i = 0; i < _layout->lineCount(); ++i) {
    widest = std::max(widest, _layout->lineAt(i).naturalTextWidth());
  }
  return widest;
}

void TextBlock::paint(QPainter& painter, const QPointF& topLeft) const {
  paint::PainterSaver saver(painter);
  painter.setPen(_style.color);
  _layout->draw(&painter, topLeft);
}

}  // namespace zelk::ui
