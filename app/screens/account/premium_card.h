#pragma once

#include "app/core/mixins/lifecycle_animation_mixin.h"
#include "foundation/animation/animation_controller.h"
#include "foundation/async/subscription.h"
#include "foundation/paint/cached_picture.h"

#include <QImage>
#include <QPointer>
#include <QString>
#include <QTransform>
#include <QWidget>

#include <memory>

namespace zelk::screens {

struct PremiumCardDesign {
  static constexpr double kWidth = 172.77;
  static constexpr double kHeight = 276.96;
  static constexpr double kRadius = 16.698;
  static constexpr QRgb kFill = 0x80000000;
  static constexpr double kShadow = 7.35;
  static constexpr QRectF kSheen{86.98, 0, 177.68, 177.68 + 17.86};
  static constexpr QRgb kSheenFrom = 0x1AD9D9D9;  // at the right
  static constexpr QRgb kSheenTo = 0x00737373;    // at the left
  static constexpr QPointF kGlow{27.37, 230.49};
  static constexpr double kGlowDiameter = 98.95;
  static constexpr double kGlowSigma = 40.62;
  static constexpr QRgb kGold = 0xFFFFCC63;
  static constexpr QPointF kCrownCircle{41.3, 54.79};
  static constexpr double kCrownDiameter = 90.17;
  static constexpr double kCrownShadow = 24.8;
  static constexpr double kCrownWidth = 40.86;
  static constexpr double kCrownHeight = 29.14;
  static constexpr double kCrownGlowBlur = 25;
  static constexpr double kCrownGlowSpread = 3;
  static constexpr QPointF kTitle{12.9, 188.6};
  static constexpr double kTitleSize = 13.3584;
  static constexpr double kTitleLineHeight = 1.2726074979039406;
  static constexpr QPointF kSubtitle{13.8, 205.7};
  static constexpr double kSmallSize = 8.64652;
  static constexpr double kSubtitleLineHeight = 1.2721881173003704;
  static constexpr QPointF kPriceRow{12.7, 245.5};
  static constexpr double kPriceGap = 2;
  static constexpr double kPerMonthLift = 0.5;
  static constexpr QRgb kGrey = 0xFF6B6B6B;
  static constexpr double kTilt = 0.17453292519943295;  // 10 degrees, clockwise
  static constexpr double kShift = 0.27;
  static constexpr time::Duration kFloat{8000};
  static constexpr time::Duration kInner{6000};
  static constexpr int kProfileTab = 3;
};

// The offer card's motion at one moment: the float (rotation and offset) and the inner pulse.
struct PremiumCardMotion {
  double rotation = 0;  // radians, on top of the fixed tilt
  QPointF offset;       // design units
  double glowOpacity = 0.5;
  double crownScale = 1;
  [[nodiscard]] static PremiumCardMotion at(double floatValue, double innerValue);
};

// The tilted, floating offer card of the premium page: a crown in a glass circle, the plan's
// name and the monthly price over a pulsing gold glow. Its loops run while the application is
// active and, inside the shell, only while the profile tab is current. The widget is larger
// than the card, which is drawn turned about the widget's centre.
class PremiumCard : public QWidget {
 public:
  explicit PremiumCard(QWidget* parent = nullptr, anim::FrameScheduler& scheduler = anim::FrameScheduler::global());
  ~PremiumCard() override;

  // Logical pixels per design unit.
  void setUnit(double unit);
  [[nodiscard]] double unit() const { return _unit; }
  // The widget's size for a unit: the card turned and floating, with its shadows.
  [[nodiscard]] static QSize extent(double unit);
  [[nodiscard]] const QString& price() const { return _price; }
  [[nodiscard]] const anim::AnimationController& floatController() const { return _floatController; }
  [[nodiscard]] const anim::AnimationController& innerController() const { return _innerController; }
  // Where the card's corners stand now, in the widget's coordinates.
  [[nodiscard]] QTransform cardTransform() const;
  // How often the card's picture has been drawn, for tests and figures.
  [[nodiscard]] int pictureRenders() const { return _picture.renders(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void _attach();
  void _setPrice(const QString& price);
  void _renderStatic();
  void _paintCard(QPainter& p, const PremiumCardMotion& motion);

  double _unit = 1;
  anim::AnimationController _floatController;
  anim::AnimationController _innerController;
  std::unique_ptr<ui::LifecycleAnimationMixin> _mixin;
  std::shared_ptr<void> _notifier;  // the shell's tab index, kept while followed
  int _tab = -1;                    // -1: no shell above the card
  async::Subscription _ticks[2];
  bool _attached = false;
  QString _price;
  QImage _body;     // the card's surface with its shadows
  QImage _content;  // the card's fixed content: sheen and texts
  QImage _crown;    // the crown circle
  QString _cacheKey;
  paint::CachedPicture<> _picture;  // the card as the last frame drew it
};

}  // namespace zelk::screens
