/*
 * Describes a framed page with a title, a subtitle that takes an argument and two buttons, which
 * StatusScreenBase turns into widgets and painted layers.
 */
#include "app/screens/status/error_screen.h"

namespace zelk::screens {

StatusScreenDesign ErrorScreen::design() {
  StatusScreenDesign s;
  s.name = QStringLiteral("ErrorScreen");
  s.picture = QStringLiteral("assets/icons/octagon_warning.svg");
  s.anchor = 222;
  s.icon = {0.0, 0.35};
  s.title = {QStringLiteral("v2.status.error_title"), {}, 317, 375, 0, {0.10, 0.45}};
  // The code shown is fixed: the page is opened without data.
  s.subtitle = {QStringLiteral("v2.status.error_code"), {QStringLiteral("E-104")}, 343, 422, 0, {0.20, 0.55}};
  s.buttons = {
      {QStringLiteral("v2.status.error_report_button"), true, 431, 580, std::nullopt, std::nullopt, {0.35, 0.70}},
      {QStringLiteral("v2.status.error_support_button"), false, 494, 694, std::nullopt, std::nullopt, {0.45, 0.80}}};
  // The light key comes first and fills the left button, while the phone list starts with the dark
  // one. The unboxed subtitle wraps at the full area width and receives the same arguments as the
  // phone subtitle.
  s.desktop = StatusDesktopDesign{
      QStringLiteral("v2.status.error_desktop_subtitle"), false, 155.4, QStringLiteral("v2.status.error_retry_button"),
      QStringLiteral("v2.status.error_send_report"),      {}};
  return s;
}

ErrorScreen::ErrorScreen(QWidget* parent, anim::FrameScheduler& scheduler)
    : StatusScreenBase(design(), true, parent, scheduler) {}

}  // namespace zelk::screens
