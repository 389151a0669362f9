#pragma once

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QWidget>

#include <optional>

class QSvgRenderer;

namespace zelk::ui {

struct AppLogoDesign {
  static inline const QString kAsset = QStringLiteral("assets/images/logo.svg");
  static constexpr double kAspect = 5.2779009608277905;  // width per unit of height
  static constexpr QRgb kTint = 0xFFC1C1C1;              // what every tinting caller passes
  // The phone shell, splash, status frame and code entry height, times the scale factor.
  static constexpr double kHeaderHeight = 15.23 * 1.38;
};

// Draws the word mark fitted inside a box, keeping its proportions; with a tint every drawn
// pixel takes that colour (source-in), without one the picture keeps its own colours.
class AppLogoPainter {
 public:
  static void paint(QPainter& painter, const QRectF& box, std::optional<QColor> tint);
  // The picture, read once per process; null when the file is missing or unreadable.
  [[nodiscard]] static QSvgRenderer* picture();
};

// The application's word mark at a given height (logical pixels, already scaled): a box of
// 5.278 times the height by the height. Only contain fitting is used by the callers.
class AppLogo : public QWidget {
 public:
  explicit AppLogo(double height, std::optional<QColor> color = std::nullopt, QWidget* parent = nullptr);

  void setLogoHeight(double height);
  [[nodiscard]] double logoHeight() const { return _height; }
  [[nodiscard]] QSizeF logoSize() const { return {_height * AppLogoDesign::kAspect, _height}; }
  [[nodiscard]] QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double _height;
  std::optional<QColor> _color;
  QImage _cache;  // the rendering at the current size, pixel ratio and tint
};

}  // namespace zelk::ui
