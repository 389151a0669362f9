#pragma once

#include "foundation/animation/animation_controller.h"
#include "foundation/async/subscription.h"
#include "foundation/paint/cached_picture.h"

#include <QPainter>
#include <QString>
#include <QWidget>

namespace zelk::screens {

enum class PlanType { Yearly, Monthly };

struct PaymentCardDesign {
  static constexpr double kWidth = 319;
  static constexpr double kHeight = 216;
  static constexpr double kRadius = 25;
  static constexpr QRgb kGold = 0xFFFFCC63;
  static constexpr double kPanelTop = 31;
  static constexpr double kPanelHeight = 185;
  static constexpr double kPanelShadow = 11;
  static constexpr double kStroke = 0.65;
  static constexpr double kOutline = 0.5;
  static constexpr QRectF kPill{180, 54, 115, 27};
  static constexpr double kPillRadius = 26.4;
  static constexpr double kPillTextSize = 9.75;
  static constexpr double kPillLineHeight = 1.3333333333333333;
  static constexpr double kBandTop = 9;
  static constexpr double kBandCrownWidth = 10.2;
  static constexpr double kBandCrownHeight = 7.27;
  static constexpr double kBandGap = 8;
  static constexpr double kBandTextSize = 10;
  static constexpr QPointF kBottomGlowCentre{160, 236.445};
  static constexpr double kBottomGlow = 104.89;
  static constexpr double kBottomGlowSigma = 75;
  static constexpr double kCornerGlow = 50;
  static constexpr double kCornerGlowInset = -18;
  static constexpr double kCornerGlowSigma = 15;
  static constexpr QPointF kCrown{24, 23};
  static constexpr double kCrownCircle = 45;
  static constexpr double kCrownShadow = 12.375;
  static constexpr double kCrownWidth = 20.39;
  static constexpr double kCrownHeight = 14.54;
  static constexpr QPointF kOldPrice{25, 90};
  static constexpr double kOldPriceSize = 25.625;
  static constexpr double kOldPriceLineHeight = 1.2878048780487805;
  static constexpr QPointF kPriceRow{24, 109};
  static constexpr double kPriceSize = 25;
  static constexpr double kPriceLineHeight = 1.28;
  static constexpr double kPeriodSize = 16.1818;
  static constexpr double kPeriodLineHeight = 1.297754267139626;
  static constexpr double kPriceGap = 4;
  static constexpr QPointF kSavings{24, 143};
  static constexpr double kSavingsSize = 12.9455;
  static constexpr double kSavingsLineHeight = 1.3131976362442548;
  static constexpr QRgb kGrey = 0xFF6B6B6B;
  static constexpr time::Duration kToYearly{350};
  static constexpr time::Duration kToMonthly{250};
  static constexpr time::Duration kTextSwitch{250};
  static constexpr double kOldPriceRise = 8;   // fixed pixels
  static constexpr double kSavingsShift = 12;  // fixed pixels
};

// The card's text layers at one value of its content controller (0 monthly, 1 yearly).
struct PaymentCardLook {
  double oldPriceOpacity = 0;
  double oldPriceRise = 0;
  double savingsOpacity = 0;
  double savingsShift = 0;
  double monthlyOpacity = 0;
  double monthlyShift = 0;
  [[nodiscard]] static PaymentCardLook at(double value);
};

// The light band that crosses a pill once per glare cycle: a diagonal gradient over the
// element's box; nothing while the band is off the element.
void paintGlareSweep(QPainter& painter, const QRectF& box, double radius, double glare);
[[nodiscard]] bool glareShows(double glare);

// The gold and black plan card of the payment page. Its texts follow the chosen plan: the
// pill, price and period cross-fade, the old price and the savings line come in for the
// yearly plan and the monthly line for the monthly one.
class PaymentCard : public QWidget {
 public:
  PaymentCard(PlanType plan, anim::AnimationController& glare, QWidget* parent = nullptr,
              anim::FrameScheduler& scheduler = anim::FrameScheduler::global());

  void setPlan(PlanType plan);
  [[nodiscard]] PlanType plan() const { return _plan; }
  void setUnit(double unit);
  [[nodiscard]] const anim::AnimationController& contentController() const { return _content; }
  [[nodiscard]] PaymentCardLook look() const { return PaymentCardLook::at(_content.value()); }
  // The texts shown now and those fading out (empty when none is).
  [[nodiscard]] QString priceText() const { return _price.current; }
  [[nodiscard]] QString pillText() const { return _pill.current; }
  // How often the card's picture (all but the glare) has been drawn, for tests and figures.
  [[nodiscard]] int pictureRenders() const { return _picture.renders(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  struct Switching {
    QString current;
    QString previous;
    double previousWidth = 0;
  };
  void _texts();
  void _paintStatic(QPainter& p);
  void _paintFace(QPainter& p);

  PlanType _plan;
  anim::AnimationController& _glare;
  double _unit = 1;
  anim::AnimationController _content;
  anim::AnimationController _pillSwitch;
  anim::AnimationController _priceSwitch;
  anim::AnimationController _periodSwitch;
  Switching _pill, _price, _period;
  async::Subscription _ticks[5];
  QImage _base;
  QString _baseKey;
  paint::CachedPicture<> _picture;
};

}  // namespace zelk::screens
