#pragma once

#include "app/screens/status/status_screen_base.h"

namespace zelk::screens {

// The page of a declined payment; both its buttons only close it.
class PaymentDeclinedScreen : public StatusScreenBase {
 public:
  explicit PaymentDeclinedScreen(QWidget* parent = nullptr,
                                 anim::FrameScheduler& scheduler = anim::FrameScheduler::global());

  [[nodiscard]] static StatusScreenDesign design();
};

}  // namespace zelk::screens
