#pragma once

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <optional>

#include "app/features/servers/server.h"
#include "app/features/vpn/bloc/connection_event_handler.h"
#include "app/features/vpn/bloc/connection_record_store.h"
#include "app/features/vpn/bloc/diagnostics_handler.h"
#include "app/features/vpn/bloc/state_restoration_handler.h"
#include "app/features/vpn/models/vpn_state.h"

namespace zelk::vpn {

// The connection the engine holds: filled in while a connect runs, kept while connected,
// emptied when it ends.
struct CurrentConnection {
  std::optional<QString> sessionId;
  std::optional<QString> accessCode;
  std::optional<servers::Server> server;
  std::optional<QDateTime> connectedAt;
  bool useTor = false;
  std::optional<QString> workerEndpoint;
  std::optional<QString> assignedIp;
  std::optional<QString> relayIp;
  std::int64_t relayPort = 0;

  bool operator==(const CurrentConnection&) const = default;

  void clear() { *this = CurrentConnection{}; }

  // What a report of the tunnel service is judged against.
  [[nodiscard]] ConnectionEventContext eventContext(const VpnState& state, bool userInitiatedDisconnect,
                                                    std::optional<QString> lastError) const;
  // What a diagnostic record describes.
  [[nodiscard]] ConnectionSnapshot snapshot(const VpnState& state) const;
  // What is kept for a restart; none until the server, the session and the start are known.
  [[nodiscard]] std::optional<ConnectionRecord> record() const;
  // Takes over a connection that outlived the application; it began `result.elapsed` before
  // `now`. The access code and the relay stay as they are.
  void restore(const RestorationResult& result, const QDateTime& now);
};

}  // namespace zelk::vpn
