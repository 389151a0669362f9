/*
 * Derives the start instant, updated copies and equality of a connected state, and the text of a
 * server switch. The stamps of when a state was made travel with a copy but don't count in a
 * comparison, so states made at different moments can be equal.
 */
#include "app/features/vpn/models/vpn_state.h"

#include <tuple>

namespace zelk::vpn {

namespace {

// The tuple holds references, so it is valid only while s lives. A field not listed here is
// ignored by ==.
auto valueOf(const VpnConnected& s) {
  return std::tie(s.server, s.sessionId, s.connectedFor, s.assignedIp, s.relayIp, s.relayPort, s.useTor, s.torExitIp,
                  s.torExitCountry, s.torExitCountryCode, s.torExitCity, s.torCheckInProgress, s.torIpTimestamp,
                  s.torDataFresh);
}

}  // namespace

// With madeAt at 12:00:00 and a connectedFor count of 90'000 ms, this gives 11:58:30.
QDateTime VpnConnected::connectedAt() const { return madeAt.addMSecs(-connectedFor.count()); }

VpnConnected VpnConnected::copyWith(bool checkInProgress, const TorUpdate& update) const {
  // Copying the whole state carries madeAt along with connectedFor; a newly built one would take
  // the current time and shift connectedAt later.
  VpnConnected copy = *this;
  copy.torCheckInProgress = checkInProgress;
  // Absent means keep, so an update can replace a Tor value but can't clear it.
  if (update.torExitIp) {
    copy.torExitIp = update.torExitIp;
  }
  if (update.torExitCountry) {
    copy.torExitCountry = update.torExitCountry;
  }
  if (update.torExitCountryCode) {
    copy.torExitCountryCode = update.torExitCountryCode;
  }
  if (update.torExitCity) {
    copy.torExitCity = update.torExitCity;
  }
  if (update.torIpTimestamp) {
    copy.torIpTimestamp = update.torIpTimestamp;
  }
  if (update.torDataFresh) {
    copy.torDataFresh = *update.torDataFresh;
  }
  return copy;
}

bool VpnConnected::operator==(const VpnConnected& other) const { return valueOf(*this) == valueOf(other); }

QString VpnSwitchingServer::toString() const {
  return QStringLiteral("VpnSwitchingServer(from: %1, to: %2, status: %3)")
      .arg(from.displayName(), to.displayName(), status);
}

}  // namespace zelk::vpn
