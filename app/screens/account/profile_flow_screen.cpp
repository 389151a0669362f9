#include "app/screens/account/profile_flow_screen.h"

#include "app/core/utils/responsive_scale.h"
#include "app/screens/account/payment_screen.h"
#include "app/screens/account/premium_screen.h"
#include "app/screens/account/premium_tariff_screen.h"
#include "app/screens/status/subscription_active_screen.h"

namespace zelk::screens {

ProfileFlowScreen::ProfileFlowScreen(QWidget* parent, anim::FrameScheduler& scheduler)
    : QWidget(parent), _scheduler(scheduler), _support(this) {
  setObjectName(QStringLiteral("ProfileFlowScreen"));
  setAttribute(Qt::WA_NoSystemBackground);
}

void ProfileFlowScreen::_advance() { _setStep(_step + 1); }
void ProfileFlowScreen::_reset() { _setStep(0); }
void ProfileFlowScreen::_openTelegram() { _support.open(); }

void ProfileFlowScreen::_setStep(int step) {
  _step = step;
  _build();
}

void ProfileFlowScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  _build();
}

void ProfileFlowScreen::resizeEvent(QResizeEvent*) {
  // Hidden, the flow builds when shown: a hidden widget's resize can come while Qt draws an
  // ancestor offscreen with updates switched off, and a step made then never paints.
  if (isVisible()) {
    _build();
  }
}

void ProfileFlowScreen::_build() {
  const auto scale = ui::ResponsiveScale::of(this);
  if (scale.width() <= 0) {
    return;
  }
  const bool desktop = scale.isDesktop();
  // A step without a row of its own shows the first one.
  const int row = desktop ? (_step >= 0 && _step <= 2 ? _step : 0) : (_step >= 0 && _step <= 3 ? _step : 0);
  if (_builtDesktop != desktop || _builtStep != _step || !_current) {
    _builtDesktop = desktop;
    _builtStep = _step;
    if (_current) {
      // The old step may be the one whose button asked for this: it goes once its tap is over.
      _current->hide();
      _current->deleteLater();
    }
    QWidget* next = nullptr;
    const int screen = desktop ? row + 1 : row;  // 0 premium, 1 tariff, 2 payment, 3 subscription active
    switch (screen) {
      case 0:
        next = new PremiumScreen([this] { _advance(); }, false, this, _scheduler);
        break;
      case 1:
        next = new PremiumTariffScreen([this] { _openTelegram(); }, false, this, _scheduler);
        break;
      case 2:
        next = new PaymentScreen([this] { _advance(); }, false, this, _scheduler);
        break;
      default:
        next = new SubscriptionActiveScreen([this] { _reset(); }, false, this, _scheduler);
        break;
    }
    _current = next;
    next->setGeometry(rect());
    next->show();
  } else {
    _current->setGeometry(rect());
  }
}

}  // namespace zelk::screens
