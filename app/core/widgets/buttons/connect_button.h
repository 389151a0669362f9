#pragma once

#include <QPainter>
#include <QString>
#include <QWidget>

#include <functional>

namespace zelk::ui {

struct ConnectButtonSmallDesign {
  static constexpr QRgb kFill = 0x80000000;
  static constexpr QRgb kBorder = 0xFF333333;
  static constexpr double kBorderWidth = 1;
  static constexpr double kRadius = 24;  // logical pixels, not scaled
  static constexpr QRgb kLabel = 0xFFC1C1C1;
  static constexpr double kFontSize = 16;  // not scaled
  static constexpr int kFontWeight = 600;
  static constexpr double kLineHeight = 1.3;
};

class ConnectButtonSmallPainter {
 public:
  static void paint(QPainter& painter, const QRectF& box, const QString& text);
};

// A translucent pill across the whole width its parent gives, with a centred label; the whole
// pill is one tap target. There is no pressed or disabled look.
class ConnectButtonSmall : public QWidget {
 public:
  ConnectButtonSmall(std::function<void()> onTap, QString text, double height, QWidget* parent = nullptr);

  void setText(const QString& text);
  void setButtonHeight(double height);
  void setOnTap(std::function<void()> onTap) { _onTap = std::move(onTap); }
  [[nodiscard]] QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::function<void()> _onTap;
  QString _text;
  double _height;
};

}  // namespace zelk::ui
