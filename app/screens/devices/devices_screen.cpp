/*
 * Fills itself with a switch that builds the desktop or the mobile layout for the current form
 * factor and hands it the device bloc.
 */
#include "app/screens/devices/devices_screen.h"

#include "app/core/utils/scale_layout.h"
#include "app/features/devices/device_bloc.h"
#include "app/screens/desktop/desktop_devices_layout.h"
#include "app/screens/devices/devices_mobile_layout.h"
#include "foundation/view/provider.h"

namespace zelk::screens {

DevicesScreen::DevicesScreen(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("DevicesScreen"));
  _switch = new ui::FormFactorSwitch(
      [this](ui::FormFactor form) -> QWidget* {
        // Looked up at each build, not once in the constructor, so a rebuilt layout gets the bloc
        // provided at that moment.
        auto bloc = view::Provider<devices::DeviceBloc>::of(this);
        if (form == ui::FormFactor::Desktop) {
          return new DesktopDevicesLayout(std::move(bloc));
        }
        return new DevicesMobileLayout(std::move(bloc));
      },
      this);
}

QWidget* DevicesScreen::content() const { return _switch->child(); }

void DevicesScreen::resizeEvent(QResizeEvent*) { _switch->setGeometry(rect()); }

}  // namespace zelk::screens
