#pragma once

#include "app/core/widgets/painters/text_block.h"
#include "foundation/paint/backdrop_source.h"
#include "foundation/paint/shadow.h"

#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

namespace zelk::ui {

struct SettingsTileDesign {
  static constexpr double kHeight = 83;  // times the scale factor; the width is the content area's
  static constexpr double kRadius = 25;
  static constexpr double kPaddingLeft = 24;
  static constexpr double kPaddingRight = 29;
  static constexpr QRgb kFill = 0x80000000;
  // Fixed, not scaled: the frosted backdrop's blur and the three drop shadows.
  static constexpr double kBackdropSigma = 11.0036;
  [[nodiscard]] static std::vector<paint::BoxShadow> shadows();
  static constexpr double kBorderWidth = 0.65;
  static constexpr double kTrailingDrop = 2.5;  // logical pixels, not scaled
  [[nodiscard]] static TextStyle titleStyle(double sf);
  [[nodiscard]] static TextStyle subtitleStyle(double sf);
};

// Paints the tile's surface in its box (origin at the box's top-left): shadows, the blurred
// backdrop under a dark fill, and the glass border; then the two lines.
class SettingsTilePainter {
 public:
  // `backdrop` is what lies beneath the box, already blurred, of the box's size; may be null.
  static void paintSurface(QPainter& painter, const QSizeF& box, double sf, const QImage* backdrop);
  static void paintBorder(QPainter& painter, const QSizeF& box, double sf);
  // The two lines, left-aligned and centred as a pair in `area`.
  static void paintTexts(QPainter& painter, const QRectF& area, const QString& title, const QString& subtitle,
                         double sf);
};

// One row of the phone and tablet settings list: a dark frosted bar with a title, a grey
// subtitle and an optional control at its right end. Its shadows spill beyond the box, so the
// widget is larger by its contents margins: the box is contentsRect(). A tap anywhere on the box
// calls onTap when one is given; the trailing control takes its own taps.
class SettingsTile : public QWidget {
 public:
  SettingsTile(QString title, QString subtitle, QWidget* trailing = nullptr, std::function<void()> onTap = {},
               QWidget* parent = nullptr);

  void setTitle(const QString& title);
  void setSubtitle(const QString& subtitle);
  void setOnTap(std::function<void()> onTap) { _onTap = std::move(onTap); }
  // What lies beneath the tile, for its frosted glass; without one the glass is a plain tint.
  void setBackdropSource(const paint::BackdropSource* source);

  [[nodiscard]] QWidget* trailing() const { return _trailing; }
  // Moves the widget so its box's top-left lands on `topLeft` (parent coordinates).
  void placeBoxAt(const QPoint& topLeft);
  [[nodiscard]] QRectF box() const { return contentsRect(); }
  // Where the texts go: the box's inner width left of the trailing control.
  [[nodiscard]] QRectF textArea() const;
  [[nodiscard]] double scaleFactor() const { return _sf; }

  [[nodiscard]] QSize sizeHint() const override;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void _applyScale();
  void _placeTrailing();
  [[nodiscard]] QSize _boxSize() const;
  [[nodiscard]] QImage _blurredBackdrop(bool reuse);

  QString _title;
  QString _subtitle;
  QPointer<QWidget> _trailing;
  std::function<void()> _onTap;
  const paint::BackdropSource* _backdrop = nullptr;
  QImage _blurred;  // kept for repaints of a part of the tile (the trailing control animating)
  double _sf = 1;
  double _boxWidth = 0;
};

}  // namespace zelk::ui
