#pragma once

#include "app/screens/status/status_screen_base.h"

namespace zelk::screens {

// The page of a failure: a faded warning, a title, the error code and two buttons that close it.
class ErrorScreen : public StatusScreenBase {
 public:
  explicit ErrorScreen(QWidget* parent = nullptr, anim::FrameScheduler& scheduler = anim::FrameScheduler::global());

  [[nodiscard]] static StatusScreenDesign design();
};

}  // namespace zelk::screens
