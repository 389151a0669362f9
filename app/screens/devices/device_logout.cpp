/*
 * Asks the user to confirm, then sends the disconnect for the device's id to the bloc.
 */
#include "app/screens/devices/device_logout.h"

#include "app/core/widgets/modals/confirm_disconnect_modal.h"
#include "app/features/devices/device_bloc.h"
#include "foundation/view/provider.h"

namespace zelk::screens {

// The device is taken by value, so the coroutine keeps its own copy while the dialog is open.
QCoro::Task<bool> DeviceLogout::confirm(QWidget* context, devices::Device device, anim::FrameScheduler& scheduler) {
  auto bloc = view::Provider<devices::DeviceBloc>::of(context);
  if (!bloc) {
    co_return false;
  }
  const std::optional<bool> answer = co_await ui::showDisconnectConfirmation(context, device.name, scheduler);
  if (answer != std::optional<bool>(true)) {
    co_return false;
  }
  bloc->add(devices::DisconnectDevice{device.id});
  co_return true;
}

}  // namespace zelk::screens
