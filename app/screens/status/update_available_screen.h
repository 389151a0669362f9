#pragma once

#include "app/screens/status/status_screen_base.h"

namespace zelk::screens {

// The page that offers an update; both its buttons only close it.
class UpdateAvailableScreen : public StatusScreenBase {
 public:
  explicit UpdateAvailableScreen(QWidget* parent = nullptr,
                                 anim::FrameScheduler& scheduler = anim::FrameScheduler::global());

  [[nodiscard]] static StatusScreenDesign design();
};

}  // namespace zelk::screens
