/*
 * Describes the update screen as a table of texts, positions and entrance intervals and hands it
 * to the base class, which does the layout.
 */
#include "app/screens/status/update_available_screen.h"

namespace zelk::screens {

StatusScreenDesign UpdateAvailableScreen::design() {
  StatusScreenDesign s;
  s.name = QStringLiteral("UpdateAvailableScreen");
  s.picture = QStringLiteral("assets/images/zelk-update.png");
  s.anchor = 245;
  s.icon = {0.0, 0.35};
  // A box width of 0 sets no width for the title, while the subtitle is held to 299.
  s.title = {QStringLiteral("v2.status.update_title"), {}, 340, 375, 0, {0.10, 0.45}};
  s.subtitle = {QStringLiteral("v2.status.update_subtitle"), {}, 374, 436, 299, {0.20, 0.55}};
  // The intervals overlap: the second button starts at 0.45, before the first ends at 0.70.
  s.buttons = {
      {QStringLiteral("v2.status.update_install"), true, 479, 626, std::nullopt, std::nullopt, {0.35, 0.70}},
      {QStringLiteral("v2.status.update_remind_later"), false, 543, 741, std::nullopt, std::nullopt, {0.45, 0.80}}};
  // Setting this gives the screen a desktop layout of its own.
  s.desktop = StatusDesktopDesign{
      QStringLiteral("v2.status.update_subtitle_desktop"), true, 155.4, QStringLiteral("v2.status.update_install"),
      QStringLiteral("v2.status.update_remind_later"),     {}};
  return s;
}

UpdateAvailableScreen::UpdateAvailableScreen(QWidget* parent, anim::FrameScheduler& scheduler)
    : StatusScreenBase(design(), true, parent, scheduler) {}

}  // namespace zelk::screens
