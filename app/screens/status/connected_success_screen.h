#pragma once

#include "app/screens/status/status_screen_base.h"

namespace zelk::screens {

// The page that greets a new connection: a faded check, a title, a line and one button.
class ConnectedSuccessScreen : public StatusScreenBase {
 public:
  explicit ConnectedSuccessScreen(QWidget* parent = nullptr,
                                  anim::FrameScheduler& scheduler = anim::FrameScheduler::global());

  [[nodiscard]] static StatusScreenDesign design();
};

}  // namespace zelk::screens
