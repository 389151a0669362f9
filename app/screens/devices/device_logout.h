#pragma once

#include "app/features/devices/device.h"
#include "foundation/animation/ticker.h"

#include <QCoroTask>

class QWidget;

namespace zelk::screens {

// Logging another device out: the device state holder is looked up before the confirmation
// opens, so a view closed while the dialog is up cannot leave the answer without one. Only an
// exact yes sends DisconnectDevice; completes with whether it was sent.
class DeviceLogout {
 public:
  [[nodiscard]] static QCoro::Task<bool> confirm(QWidget* context, devices::Device device,
                                                 anim::FrameScheduler& scheduler = anim::FrameScheduler::global());

  DeviceLogout() = delete;
};

}  // namespace zelk::screens
