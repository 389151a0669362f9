#include "app/shared/services/device_info_collector.h"

#include <QSysInfo>

namespace zelk::shared {

// Development platforms: the nearest equivalents of the Windows facts.
WindowsFacts readWindowsFacts() {
  WindowsFacts facts;
  facts.displayVersion = QSysInfo::productVersion();
  facts.productName = QSysInfo::prettyProductName();
  facts.buildNumber = QSysInfo::kernelVersion().section(QLatin1Char('.'), 0, 0).toInt();
  facts.computerName = QSysInfo::machineHostName();
  return facts;
}

}  // namespace zelk::shared
