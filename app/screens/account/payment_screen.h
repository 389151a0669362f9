#pragma once

#include "app/core/mixins/lifecycle_animation_mixin.h"
#include "app/core/utils/responsive_scale.h"
#include "app/screens/account/account_paint.h"
#include "app/screens/account/payment_card.h"
#include "app/screens/common/support_link_opener.h"
#include "foundation/animation/animation_controller.h"
#include "foundation/async/subscription.h"

#include <QRectF>
#include <QWidget>

#include <functional>
#include <memory>

namespace zelk::ui {
class StatusActionButton;
class StatusScreenShell;
}  // namespace zelk::ui

namespace zelk::screens {

class PlanRadioOption;

struct PaymentScreenDesign {
  static constexpr double kCanvasHeight = 852;
  static constexpr double kTitleLeft = 57;
  static constexpr double kTitleTop = 83;
  static constexpr double kTitleSize = 30;
  static constexpr double kCardTop = 141;
  static constexpr double kRowLeft = 37;
  static constexpr double kYearlyTop = 406;
  static constexpr double kMonthlyTop = 485;
  static constexpr double kBadgeLeft = 56;
  static constexpr double kBadgeTabletShift = 19;
  static constexpr double kBadgeTop = 395;
  static constexpr double kBadgeWidth = 100;
  static constexpr double kBadgeHeight = 22;
  static constexpr double kBadgeRadius = 25;
  static constexpr double kPayTop = 586;
  static constexpr double kKeyTop = 650;
  static constexpr double kRise = 14;  // fixed pixels
  static constexpr time::Duration kEntrance{700};
  static constexpr time::Duration kGlare{4000};
  static constexpr EntranceInterval kTitle{0.0, 0.25};
  static constexpr EntranceInterval kCard{0.08, 0.35};
  static constexpr EntranceInterval kYearly{0.22, 0.5};
  static constexpr EntranceInterval kMonthly{0.36, 0.62};
  static constexpr EntranceInterval kBadge{0.3, 0.55};
  static constexpr EntranceInterval kPay{0.5, 0.78};
  static constexpr EntranceInterval kKey{0.6, 0.88};
};

// Where the payment page's elements stand, in the screen's coordinates: a canvas as wide as
// the window and 852 sf high, top-centred and scaled down (never up) to the space given.
struct PaymentLayout {
  double sf = 1;
  double k = 1;  // the canvas' scale-down
  QPointF origin;
  QRectF title;
  Qt::Alignment titleAlign = Qt::AlignLeft;
  QRectF card;
  QRectF yearly;
  QRectF monthly;
  QRectF badge;
  double payTop = 0;
  double keyTop = 0;
  double centreX = 0;
  [[nodiscard]] static PaymentLayout compute(const ui::ResponsiveScale& scale, const QSizeF& area);
};

// The page on which a plan is chosen and paid: the plan card, the two plan rows, the savings
// badge and the pay and activation-key buttons. The pay button runs onContinue; without one
// it opens the support chat, where payment is arranged: nothing here takes a payment, so no
// page may tell the user that a subscription is active. The plan choice stays in the page.
class PaymentScreen : public QWidget {
 public:
  PaymentScreen(std::function<void()> onContinue, bool standalone, QWidget* parent = nullptr,
                anim::FrameScheduler& scheduler = anim::FrameScheduler::global());
  ~PaymentScreen() override;

  [[nodiscard]] PlanType selectedPlan() const { return _selectedPlan; }
  [[nodiscard]] PaymentLayout currentLayout() const;
  [[nodiscard]] const anim::AnimationController& entrance() const { return _entranceController; }
  [[nodiscard]] const anim::AnimationController& glare() const { return _glareController; }
  [[nodiscard]] PaymentCard* card() const { return _card; }
  [[nodiscard]] const SupportLinkOpener& supportLink() const { return _support; }

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  friend class PaymentCanvas;
  void _select(PlanType plan);
  void _rebuild();
  void _applyEntrance();
  void _paintCanvas(QPainter& painter);
  void _onPay();

  std::function<void()> _onContinue;
  PlanType _selectedPlan = PlanType::Yearly;
  anim::FrameScheduler& _scheduler;
  anim::AnimationController _glareController;
  anim::AnimationController _entranceController;
  std::unique_ptr<ui::LifecycleAnimationMixin> _mixin;
  async::Subscription _ticks[2];
  QWidget* _canvas = nullptr;
  ui::StatusScreenShell* _shell = nullptr;
  PaymentCard* _card = nullptr;
  PlanRadioOption* _yearly = nullptr;
  PlanRadioOption* _monthly = nullptr;
  ui::StatusActionButton* _pay = nullptr;
  ui::StatusActionButton* _key = nullptr;
  QString _savings;
  SupportLinkOpener _support;
  bool _entranceScheduled = false;
};

}  // namespace zelk::screens
