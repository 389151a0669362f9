/*
 * Renders connection states, events and statistics samples as text, and hashes a sample so that it
 * can be a key in Qt's hash containers.
 */
#include "app/features/vpn/models/vpn_connection_state.h"

namespace zelk::vpn {

QString toString(VpnConnectionState state) {
  // Without a default branch, a compiler with switch warnings on can point out an enumerator that
  // has no case. The empty text after the switch serves a value cast from outside the enumeration.
  switch (state) {
    case VpnConnectionState::disconnected:
      return QStringLiteral("VpnConnectionState.disconnected");
    case VpnConnectionState::connecting:
      return QStringLiteral("VpnConnectionState.connecting");
    case VpnConnectionState::connected:
      return QStringLiteral("VpnConnectionState.connected");
    case VpnConnectionState::disconnecting:
      return QStringLiteral("VpnConnectionState.disconnecting");
    case VpnConnectionState::error:
      return QStringLiteral("VpnConnectionState.error");
    case VpnConnectionState::permissionRequired:
      return QStringLiteral("VpnConnectionState.permissionRequired");
    case VpnConnectionState::reconnecting:
      return QStringLiteral("VpnConnectionState.reconnecting");
  }
  return {};
}

QString VpnConnectionEvent::toString() const { return QStringLiteral("VpnConnectionEvent(%1: %2)").arg(type, message); }

QString VpnStats::toString() const {
  // 3'723'045 ms becomes 3'723'045'000 microseconds: 1 hour, 62 % 60 = 2 minutes, 3723 % 60 = 3
  // seconds and 45'000 left over, shown as 1:02:03.045000. Hours have no modulo, so they run on
  // past 24.
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(time).count();
  const auto hours = micros / 3'600'000'000LL;
  const auto minutes = (micros / 60'000'000LL) % 60;
  const auto seconds = (micros / 1'000'000LL) % 60;
  const auto fraction = micros % 1'000'000LL;
  const auto duration = QStringLiteral("%1:%2:%3.%4")
                            .arg(hours)
                            .arg(minutes, 2, 10, QLatin1Char('0'))
                            .arg(seconds, 2, 10, QLatin1Char('0'))
                            .arg(fraction, 6, 10, QLatin1Char('0'));
  return QStringLiteral("VpnStats(tx: %1, rx: %2, time: %3)").arg(tx).arg(rx).arg(duration);
}

size_t qHash(const VpnStats& stats, size_t seed) noexcept {
  // Equal samples must hash alike, so a field that == ignores must not be mixed in here.
  return qHashMulti(seed, stats.tx, stats.rx, static_cast<qint64>(stats.time.count()));
}

}  // namespace zelk::vpn
