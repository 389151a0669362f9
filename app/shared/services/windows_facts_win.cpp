#include "app/shared/services/device_info_collector.h"

#include <QSettings>
#include <QSysInfo>

namespace zelk::shared {

WindowsFacts readWindowsFacts() {
  const QSettings version(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion"),
                          QSettings::NativeFormat);
  WindowsFacts facts;
  // The feature-update name ("22H2"); older systems only have ReleaseId.
  facts.displayVersion =
      version.value(QStringLiteral("DisplayVersion"), version.value(QStringLiteral("ReleaseId"))).toString();
  facts.productName = version.value(QStringLiteral("ProductName"), QSysInfo::prettyProductName()).toString();
  facts.buildNumber = version.value(QStringLiteral("CurrentBuildNumber")).toString().toInt();
  facts.computerName = QSysInfo::machineHostName();
  return facts;
}

}  // namespace zelk::shared
