#pragma once

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QString>
#include <QTextLayout>

#include <memory>

class QPaintDevice;

namespace zelk::ui {

// A text's look as the design gives it: family, size in logical pixels (fractional), weight,
// line height as a multiple of the size, colour.
struct TextStyle {
  QString family;
  double size = 14;
  int weight = 400;       // 100..900
  double lineHeight = 0;  // 0: the font's own
  QColor color = Qt::white;

  bool operator==(const TextStyle&) const = default;
  // The font at a fractional pixel size on `device` (QFont's pixel sizes are whole numbers).
  [[nodiscard]] QFont font(const QPaintDevice* device = nullptr) const;
};

// One line that has to stay within a width: the style's size while the text fits, else the
// size that fits but no smaller than `minimumSize`, and the text elided below that.
struct FittedLine {
  QString text;
  TextStyle style;
};
[[nodiscard]] FittedLine fitLine(const QString& text, TextStyle style, double width, double minimumSize,
                                 const QPaintDevice* device = nullptr);
// The width `text` takes on one line in `style`.
[[nodiscard]] double lineWidth(const QString& text, const TextStyle& style, const QPaintDevice* device = nullptr);

// A paragraph laid out at a width, wrapping at words, each line in a box of the style's line
// height with the glyphs centred in it.
class TextBlock {
 public:
  TextBlock(QString text, TextStyle style, double width, Qt::Alignment alignment = Qt::AlignLeft,
            const QPaintDevice* device = nullptr);

  [[nodiscard]] double height() const { return _height; }
  [[nodiscard]] int lineCount() const { return _layout->lineCount(); }
  // The width the widest line takes.
  [[nodiscard]] double naturalWidth() const;
  void paint(QPainter& painter, const QPointF& topLeft) const;

 private:
  TextStyle _style;
  std::unique_ptr<QTextLayout> _layout;
  double _height = 0;
};

}  // namespace zelk::ui
