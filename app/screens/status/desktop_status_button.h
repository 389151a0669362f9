#pragma once

#include "foundation/animation/animation_controller.h"
#include "foundation/async/subscription.h"
#include "foundation/paint/shadow.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

namespace zelk::screens {

struct DesktopStatusButtonDesign {
  static constexpr QRgb kDarkFace = 0x80000000;
  static constexpr double kShadowUnit = 0.225;  // of the height
  static constexpr double kStrokeWidth = 1.3;   // times the scale factor
  static constexpr double kLineHeight = 1.2874510308804326;
  static constexpr int kWeight = 700;
  static constexpr double kInnerShadowOpacity = 0.2;
  static constexpr time::Duration kBounce{900};

  // Sizes in logical pixels, already scaled.
  struct Style {
    bool isDark = false;
    double width = 0;
    double height = 0;
    double radius = 0;
    double fontSize = 0;
    double scaleFactor = 1;
    bool bounces = true;                    // the connected screen's plain button does not
    std::vector<paint::BoxShadow> shadows;  // empty: the three of unit 0.225 x height
    bool operator==(const Style&) const = default;
  };
  [[nodiscard]] static std::vector<paint::BoxShadow> faceShadows(const Style& style);
};

// Paints the button's face, its jelly rim when dark, and the label, scaled about the centre.
class DesktopStatusButtonPainter {
 public:
  static void paint(QPainter& painter, const DesktopStatusButtonDesign::Style& style, const QString& label,
                    double scale);
};

// The wide buttons of the desktop status screens: a white or dark face with a centred label.
// A tap plays the 900 ms bounce (when the style bounces) and runs onTap at once. The
// shadows spill beyond the face, so the face is contentsRect().
class DesktopStatusButton : public QWidget {
 public:
  DesktopStatusButton(QString label, std::function<void()> onTap, QWidget* parent = nullptr,
                      anim::FrameScheduler& scheduler = anim::FrameScheduler::global());

  void setStyle(const DesktopStatusButtonDesign::Style& style);
  [[nodiscard]] const DesktopStatusButtonDesign::Style& style() const { return _style; }
  void setLabel(const QString& label);
  [[nodiscard]] const QString& label() const { return _label; }
  // Moves the widget so the face's top-left lands on `topLeft` (parent coordinates).
  void placeFaceAt(const QPoint& topLeft);
  [[nodiscard]] QPoint faceOffset() const { return contentsRect().topLeft(); }
  [[nodiscard]] double pressScale() const;
  [[nodiscard]] QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  [[nodiscard]] bool _onFace(const QPointF& at) const;

  QString _label;
  std::function<void()> _onTap;
  DesktopStatusButtonDesign::Style _style;
  anim::AnimationController _scaleController;
  anim::TweenSequence _scaleAnimation;
  async::Subscription _repaint;
  bool _pressed = false;
};

}  // namespace zelk::screens
