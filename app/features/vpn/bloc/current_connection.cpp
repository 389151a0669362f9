/*
 * Produces the views of the held connection that other parts need, and refills it after a restart.
 * The views are copies, so later changes to the connection do not reach them.
 */
#include "app/features/vpn/bloc/current_connection.h"

namespace zelk::vpn {

// The values are matched by position and must follow the field order of ConnectionEventContext.
ConnectionEventContext CurrentConnection::eventContext(const VpnState& state, bool userInitiatedDisconnect,
                                                       std::optional<QString> lastError) const {
  return ConnectionEventContext{
      state,  userInitiatedDisconnect, server, sessionId, connectedAt, assignedIp, relayIp, relayPort,
      useTor, std::move(lastError)};
}

ConnectionSnapshot CurrentConnection::snapshot(const VpnState& state) const {
  return ConnectionSnapshot{server, sessionId, state, useTor, assignedIp, workerEndpoint};
}

std::optional<ConnectionRecord> CurrentConnection::record() const {
  if (!server || !sessionId || !connectedAt) {
    return std::nullopt;
  }
  return ConnectionRecord{*server, *sessionId, *connectedAt, useTor, workerEndpoint, assignedIp};
}

void CurrentConnection::restore(const RestorationResult& result, const QDateTime& now) {
  server = result.server;
  sessionId = result.sessionId;
  useTor = result.useTor;
  workerEndpoint = result.workerEndpoint;
  assignedIp = result.assignedIp;
  // The start is reckoned back from now: an elapsed time of 60000 ms puts it one minute earlier,
  // so durations computed from it later continue instead of starting at zero.
  connectedAt = now.addMSecs(-result.elapsed.count());
}

}  // namespace zelk::vpn
