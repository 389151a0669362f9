/*
 * Supplies the texts, positions and entrance intervals of a one-button page; StatusScreenBase
 * reads the record returned by design() and does the building, layout and painting.
 */
#include "app/screens/status/connected_success_screen.h"

namespace zelk::screens {

StatusScreenDesign ConnectedSuccessScreen::design() {
  StatusScreenDesign s;
  s.name = QStringLiteral("ConnectedSuccessScreen");
  s.picture = QStringLiteral("assets/icons/octagon_check.svg");
  s.anchor = 209;
  s.icon = {0.0, 0.35};
  s.title = {QStringLiteral("v2.status.connected_title"), {}, 305, 377, 360, {0.10, 0.45}};
  s.subtitle = {QStringLiteral("v2.status.connected_subtitle"), {}, 339, 438, 290, {0.20, 0.55}};
  s.buttons = {{QStringLiteral("v2.status.connected_button"), false, 489, 708, 15.0, 600, {0.35, 0.70}}};
  // The two empty keys rule out the light and dark pair, so the base builds one plain button,
  // which stays white and does not bounce. Phone and desktop buttons share one text key.
  s.desktop = StatusDesktopDesign{QStringLiteral("v2.status.connected_subtitle_desktop"),
                                  true,
                                  157.5,
                                  {},
                                  {},
                                  QStringLiteral("v2.status.connected_button")};
  return s;
}

ConnectedSuccessScreen::ConnectedSuccessScreen(QWidget* parent, anim::FrameScheduler& scheduler)
    : StatusScreenBase(design(), true, parent, scheduler) {}

}  // namespace zelk::screens
