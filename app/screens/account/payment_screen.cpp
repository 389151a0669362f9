/*
 * Lays out the payment page on a canvas that paints the title and savings badge itself and holds
 * the card, plan rows and buttons as children. A tap on a row changes the selected plan and runs
 * _rebuild, which reads the plans afresh, hands texts and selection to the children and ends in
 * _applyEntrance. That step places everything from a newly computed layout and the entrance's
 * progress, and also runs on each entrance tick. One glare controller drives both the card's pill
 * and the badge.
 */
#include "app/screens/account/payment_screen.h"

#include "app/core/theme/zelk_fonts.h"
#include "app/core/widgets/painters/text_block.h"
#include "app/core/widgets/status/status_action_button.h"
#include "app/core/widgets/status/status_screen_shell.h"
#include "app/features/subscription_display/subscription_bloc.h"
#include "app/screens/account/payment_widgets.h"
#include "foundation/animation/widget_ticker_mode.h"
#include "foundation/i18n/translator.h"
#include "foundation/paint/geometry.h"
#include "foundation/paint/painter_state.h"
#include "foundation/view/provider.h"

#include <QPainter>
#include <QResizeEvent>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace zelk::screens {

using D = PaymentScreenDesign;

// The page's canvas: it paints the title and the savings badge; the rest are its children.
class PaymentCanvas : public QWidget {
 public:
  // Created without a parent: the PaymentScreen constructor gives it to the shell or takes it as
  // its own child.
  explicit PaymentCanvas(PaymentScreen* screen) : _screen(screen) {
    setObjectName(QStringLiteral("payment_canvas"));
    setAttribute(Qt::WA_NoSystemBackground);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    _screen->_paintCanvas(painter);
  }
  // In a shell the canvas can change size apart from the screen, so it asks for the rebuild
  // itself. _rebuild uses the card, rows and buttons, which must exist before the first resize
  // event arrives.
  void resizeEvent(QResizeEvent*) override { _screen->_rebuild(); }

 private:
  PaymentScreen* _screen;
};

PaymentLayout PaymentLayout::compute(const ui::ResponsiveScale& scale, const QSizeF& area) {
  PaymentLayout l;
  l.sf = scale.scaleFactor();
  const double W = scale.width();
  const double H = D::kCanvasHeight * l.sf;
  // Shrinks the page to fit the area but never enlarges it: an area as wide as W and half as high
  // as H gives k = 0.5.
  l.k = std::min({1.0, W > 0 ? area.width() / W : 1.0, H > 0 ? area.height() / H : 1.0});
  // An empty area would give 0 and collapse every size, so it counts as unshrunk.
  if (l.k <= 0) {
    l.k = 1;
  }
  // Centred across and fixed to the top: with W = 393, k = 0.5 and an area 400 wide, the left
  // margin is (400 - 196.5) / 2 = 101.75.
  l.origin = QPointF((area.width() - W * l.k) / 2, 0);
  const double u = l.sf * l.k;
  // Mixed units: `x` already includes the scale factor and is only shrunk by k, while y, w and h
  // are design units and take both factors. Callers must multiply a design x by sf first.
  auto at = [&](double x, double y, double w, double h) {
    return QRectF(l.origin + QPointF(x * l.k, y * u), QSizeF(w * u, h * u));
  };
  const bool tablet = scale.isTablet();
  const double canvasCentre = W / 2;
  l.centreX = l.origin.x() + canvasCentre * l.k;
  const double titleLeft = scale.positionedLeft(D::kTitleLeft);
  // The height stays 0 because _paintCanvas uses only the top-left corner, the width and the
  // alignment.
  l.title = QRectF(l.origin + QPointF(titleLeft * l.k, D::kTitleTop * u), QSizeF((W - titleLeft) * l.k, 0));
  l.titleAlign = tablet ? Qt::AlignHCenter : Qt::AlignLeft;
  // Half the card to the left of the centre: for W = 393 and sf = 1 that is 196.5 - 159.5 = 37.
  const double cardLeft = canvasCentre - PaymentCardDesign::kWidth * l.sf / 2;
  l.card = at(cardLeft, D::kCardTop, PaymentCardDesign::kWidth, PaymentCardDesign::kHeight);
  const double rowLeft = tablet ? canvasCentre - PlanRadioDesign::kWidth * l.sf / 2 : D::kRowLeft * l.sf;
  l.yearly = at(rowLeft, D::kYearlyTop, PlanRadioDesign::kWidth, PlanRadioDesign::kHeight);
  l.monthly = at(rowLeft, D::kMonthlyTop, PlanRadioDesign::kWidth, PlanRadioDesign::kHeight);
  // On a tablet the badge is placed from the card's left edge, so it moves with the centred card;
  // otherwise it has a fixed left.
  const double badgeLeft =
      tablet ? (W - PaymentCardDesign::kWidth * l.sf) / 2 + D::kBadgeTabletShift * l.sf : D::kBadgeLeft * l.sf;
  l.badge = at(badgeLeft, D::kBadgeTop, D::kBadgeWidth, D::kBadgeHeight);
  // Only the tops are given for the buttons; _applyEntrance centres them on centreX by their own
  // width.
  l.payTop = D::kPayTop * u;
  l.keyTop = D::kKeyTop * u;
  return l;
}

PaymentScreen::PaymentScreen(std::function<void()> onContinue, bool standalone, QWidget* parent,
                             anim::FrameScheduler& scheduler)
    : QWidget(parent),
      _onContinue(std::move(onContinue)),
      _scheduler(scheduler),
      _glareController(D::kGlare, scheduler),
      _entranceController(D::kEntrance, scheduler),
      _support(this) {
  setObjectName(QStringLiteral("PaymentScreen"));
  setAttribute(Qt::WA_NoSystemBackground);
  _canvas = new PaymentCanvas(this);
  if (standalone) {
    _shell = new ui::StatusScreenShell(_canvas, this, scheduler);
  } else {
    _canvas->setParent(this);
  }
  // Needs the canvas and borrows _glareController, so the band crosses the card's pill and the
  // badge in step.
  _card = new PaymentCard(_selectedPlan, _glareController, _canvas, scheduler);
  _yearly = new PlanRadioOption(
      true, [this] { _select(PlanType::Yearly); }, _canvas, scheduler);
  _yearly->setObjectName(QStringLiteral("payment_yearly_row"));
  _monthly = new PlanRadioOption(
      false, [this] { _select(PlanType::Monthly); }, _canvas, scheduler);
  _monthly->setObjectName(QStringLiteral("payment_monthly_row"));
  _pay = new ui::StatusActionButton(
      i18n::tr(QStringLiteral("v2.payment.pay_now")), [this] { _onPay(); }, false, false, 15.0, 600, _canvas,
      scheduler);
  _pay->setObjectName(QStringLiteral("payment_pay_button"));
  // What the activation key is for is not settled: the button only plays its press.
  _key = new ui::StatusActionButton(
      i18n::tr(QStringLiteral("v2.payment.get_activation_key")), [] {}, true, false, 15.0, 600, _canvas, scheduler);
  _key->setObjectName(QStringLiteral("payment_activation_key_button"));
  _ticks[0] = _entranceController.addListener([this](double) { _applyEntrance(); });
  _ticks[1] = _glareController.addListener([this, shown = false](double v) mutable {
    const bool now = glareShows(v);
    // Repaints only the badge, and nothing when there is none; the card listens to the same
    // controller for its own pill.
    if ((now || shown) && !_savings.isEmpty()) {
      _canvas->update(currentLayout().badge.toAlignedRect().adjusted(-1, -1, 1, 1));
    }
    shown = now;
  });
  // Only the glare loops under this helper. The entrance is a single run started by showEvent.
  _mixin =
      std::make_unique<ui::LifecycleAnimationMixin>(this, std::vector<anim::AnimationController*>{&_glareController});
  _mixin->startLooping();
}

// Dropped before the members go, because it was given a raw pointer to _glareController.
PaymentScreen::~PaymentScreen() { _mixin.reset(); }

// Takes the canvas's size, which can differ from the screen's inside a shell. It is computed on
// each call, so there is no stored layout to keep up to date.
PaymentLayout PaymentScreen::currentLayout() const {
  return PaymentLayout::compute(ui::ResponsiveScale::of(this), QSizeF(_canvas->size()));
}

void PaymentScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  const auto mode = anim::tickerModeFor(this);
  _entranceController.setTickerMode(mode);
  _glareController.setTickerMode(mode);
  _rebuild();
  if (!_entranceScheduled) {
    _entranceScheduled = true;
    // Starts on a later turn of the event loop, after this show has been handled, and only for the
    // first show. With `this` as context the call is dropped if the screen is destroyed before.
    QTimer::singleShot(0, this, [this] { _entranceController.forward(0.0); });
  }
}

// The geometry is set before the rebuild because currentLayout reads the canvas's size.
void PaymentScreen::resizeEvent(QResizeEvent*) {
  if (_shell) {
    _shell->setGeometry(rect());
  } else {
    _canvas->setGeometry(rect());
  }
  _rebuild();
}

void PaymentScreen::_select(PlanType plan) {
  if (plan == _selectedPlan) {
    return;
  }
  _selectedPlan = plan;
  _rebuild();
}

void PaymentScreen::_onPay() {
  if (_onContinue) {
    // The callback may remove this screen and _onContinue with it, so a local copy is called and
    // no member is touched afterwards.
    const auto onContinue = _onContinue;
    onContinue();
    return;
  }
  _support.open();
}

void PaymentScreen::_rebuild() {
  // The plans are read at every rebuild, without following the holder.
  QList<plans::SubscriptionPlan> list;
  if (const auto bloc = view::Provider<plans::SubscriptionBloc>::of(this)) {
    list = bloc->state().plans();
  }
  // These pointers lead into `list`, so it must stay alive and unchanged until the texts are
  // taken. With no bloc or no such plan they are null and the rows get empty texts.
  const auto* yearly = findPlan(list, QStringLiteral("yearly"));
  const auto* monthly = findPlan(list, QStringLiteral("monthly"));
  _yearly->setTexts(yearly ? yearly->title : QString(), yearly ? yearly->price : QString(),
                    yearly ? yearly->yearlyTotal : QString());
  _monthly->setTexts(monthly ? monthly->title : QString(), monthly ? monthly->price : QString(),
                     monthly ? monthly->yearlyTotal : QString());
  // Comes from the yearly plan whichever plan is selected; an empty text hides the badge.
  _savings = yearly && yearly->savings ? *yearly->savings : QString();
  _yearly->setSelected(_selectedPlan == PlanType::Yearly);
  _monthly->setSelected(_selectedPlan == PlanType::Monthly);
  _card->setPlan(_selectedPlan);
  _applyEntrance();
}

void PaymentScreen::_applyEntrance() {
  const PaymentLayout l = currentLayout();
  const double t = _entranceController.value();
  const double u = l.sf * l.k;
  auto place = [&](QWidget* w, const QRectF& box, const EntranceInterval& interval) {
    // One eased value drives both fade and movement: at 0.25 the widget has a quarter of its
    // opacity and is still three quarters of kRise too low.
    const double o = interval.at(t);
    placeWithEntrance(w, box.topLeft().toPoint(), o, D::kRise * (1 - o));
  };
  _card->setUnit(u);
  place(_card, l.card, D::kCard);
  _yearly->setUnit(u);
  place(_yearly, l.yearly, D::kYearly);
  _monthly->setUnit(u);
  place(_monthly, l.monthly, D::kMonthly);
  for (auto [button, top, interval] : {std::tuple{_pay, l.payTop, D::kPay}, std::tuple{_key, l.keyTop, D::kKey}}) {
    // Resized before placing, as the buttons report their own size.
    button->resize(button->sizeHint());
    const QPointF face(l.centreX - button->sizes().width / 2, top);
    // The layout places the visible face, while the widget also includes its margins. With centreX
    // 200, a face 300 wide and a margin of 10, the face starts at 50 and the widget at 40.
    const QPoint margin(button->contentsMargins().left(), button->contentsMargins().top());
    const double o = interval.at(t);
    placeWithEntrance(button, face.toPoint() - margin, o, D::kRise * (1 - o));
  }
  // The title and badge follow the same progress but are painted, not placed, so they need a
  // repaint.
  _canvas->update();
}

void PaymentScreen::_paintCanvas(QPainter& painter) {
  const PaymentLayout l = currentLayout();
  const double t = _entranceController.value();
  const double u = l.sf * l.k;
  painter.setRenderHint(QPainter::Antialiasing);
  {
    const double o = D::kTitle.at(t);
    // Keeps the title's opacity and downward shift from reaching the badge.
    paint::PainterSaver saver(painter);
    painter.setOpacity(o);
    painter.translate(0, D::kRise * (1 - o));
    const ui::TextStyle style{ui::ZelkFonts::kRaleway, D::kTitleSize * u, 700, 1.3, Qt::white};
    ui::TextBlock(i18n::tr(QStringLiteral("v2.payment.title")), style, l.title.width(), l.titleAlign, painter.device())
        .paint(painter, l.title.topLeft());
  }
  if (!_savings.isEmpty()) {
    // The badge only fades in.
    const double o = D::kBadge.at(t);
    paint::PainterSaver saver(painter);
    painter.setOpacity(o);
    // Capped at half the height, so a large design radius gives round ends.
    const double radius = std::min(D::kBadgeRadius * u, l.badge.height() / 2);
    painter.fillPath(paint::roundedRectPath(l.badge, radius), Qt::white);
    const ui::TextStyle style{ui::ZelkFonts::kInter, PaymentCardDesign::kPillTextSize * u, 700,
                              PaymentCardDesign::kPillLineHeight, Qt::black};
    const ui::TextBlock block(_savings, style, l.badge.width(), Qt::AlignHCenter, painter.device());
    block.paint(painter, QPointF(l.badge.left(), l.badge.top() + (l.badge.height() - block.height()) / 2));
    // Painted while the badge's opacity still applies, so the glare fades in with it.
    paintGlareSweep(painter, l.badge, radius, _glareController.value());
  }
}

}  // namespace zelk::screens
