/*
 * Turns the connection enums and one statistics reading into text, with the reading's state
 * spelled by the same enum conversion.
 */
#include "v2ray_desktop_client/v2ray_status.h"

namespace zelk::v2ray {

QString toString(ConnectionType type) {
  return type == ConnectionType::vpn ? QStringLiteral("ConnectionType.vpn")
                                     : QStringLiteral("ConnectionType.systemProxy");
}

QString toString(ConnectionState state) {
  return state == ConnectionState::connected ? QStringLiteral("ConnectionState.connected")
                                             : QStringLiteral("ConnectionState.disconnected");
}

QString V2rayStatus::toString() const {
  const auto total = duration.count();
  // Hours are neither padded nor wrapped at a day, and the fraction is fixed because duration
  // holds whole seconds: 3725 gives 1:02:05.000000.
  const auto clock = QStringLiteral("%1:%2:%3.000000")
                         .arg(total / 3600)
                         .arg((total / 60) % 60, 2, 10, QLatin1Char('0'))
                         .arg(total % 60, 2, 10, QLatin1Char('0'));
  // The state needs the v2ray:: qualifier, since inside this member a bare toString finds the
  // member and hides the free overloads.
  return QStringLiteral(
             "V2rayStatus(duration: %1, state: %2, download: %3, upload: %4, totalDownload: %5, "
             "totalUpload: %6)")
      .arg(clock)
      .arg(v2ray::toString(state))
      .arg(download)
      .arg(upload)
      .arg(totalDownload)
      .arg(totalUpload);
}

}  // namespace zelk::v2ray
