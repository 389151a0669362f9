/*
 * Converts the Win32 reading into the Qt record. An empty product or computer name is replaced by
 * what QSysInfo reports, while an empty display version and a build number of 0 pass through
 * unchanged.
 */
#include "app/shared/services/device_info_collector.h"
#include "app/shared/services/windows_version_win.h"

#include <QSysInfo>

namespace zelk::shared {

WindowsFacts readWindowsFacts() {
  const win::WindowsVersion version = win::readWindowsVersion();
  WindowsFacts facts;
  facts.displayVersion = QString::fromStdWString(version.displayVersion);
  facts.productName =
      version.productName.empty() ? QSysInfo::prettyProductName() : QString::fromStdWString(version.productName);
  facts.buildNumber = version.buildNumber;
  facts.computerName =
      version.computerName.empty() ? QSysInfo::machineHostName() : QString::fromStdWString(version.computerName);
  return facts;
}

}  // namespace zelk::shared
