/*
 * Describes a framed two-button page as plain data; StatusScreenBase picks the phone, tablet or
 * desktop values from it when it computes the layout.
 */
#include "app/screens/status/payment_declined_screen.h"

namespace zelk::screens {

StatusScreenDesign PaymentDeclinedScreen::design() {
  StatusScreenDesign s;
  s.name = QStringLiteral("PaymentDeclinedScreen");
  s.picture = QStringLiteral("assets/icons/octagon_warning.svg");
  s.anchor = 226;
  s.icon = {0.0, 0.35};
  // The zero box lets the title wrap at the full area width, whereas the subtitle is centred in a
  // box 290 design units wide.
  s.title = {QStringLiteral("v2.status.payment_declined_title"), {}, 321, 375, 0, {0.10, 0.45}};
  s.subtitle = {QStringLiteral("v2.status.payment_declined_subtitle"), {}, 356, 437, 290, {0.20, 0.55}};
  s.buttons = {
      {QStringLiteral("v2.status.payment_declined_support"), true, 479, 658, std::nullopt, std::nullopt, {0.35, 0.70}},
      {QStringLiteral("v2.status.payment_declined_retry"), false, 543, 773, std::nullopt, std::nullopt, {0.45, 0.80}}};
  // The row reuses the phone button keys in swapped order: retry is the light button on the left
  // here, but the second one in the phone list.
  s.desktop = StatusDesktopDesign{QStringLiteral("v2.status.payment_declined_subtitle"),
                                  true,
                                  155.4,
                                  QStringLiteral("v2.status.payment_declined_retry"),
                                  QStringLiteral("v2.status.payment_declined_support"),
                                  {}};
  return s;
}

PaymentDeclinedScreen::PaymentDeclinedScreen(QWidget* parent, anim::FrameScheduler& scheduler)
    : StatusScreenBase(design(), true, parent, scheduler) {}

}  // namespace zelk::screens
