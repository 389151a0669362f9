#pragma once

#include <QDateTime>
#include <QString>
#include <exception>
#include <optional>

#include "app/features/vpn/handlers/session_creation_handler.h"
#include "app/features/vpn/models/vpn_state.h"
#include "app/shared/models/debug_error_info.h"

namespace zelk::vpn {

// How a failed connect ends. The holder logs, fetches the diagnostic record when one is
// asked for, and publishes the state with the record attached.
struct ConnectFailureOutcome {
  // The line for the debug log.
  QString traceLine;
  // The log line's title and detail; nothing is logged without a title.
  std::optional<QString> logTitle;
  QString logDetail;
  // Whether the state carries a diagnostic record, and the record's code and trace.
  bool diagnose = false;
  std::optional<QString> diagnosticCode;
  QString stackTrace;
  // The chosen server is full: the server list's cache is emptied.
  bool clearServerCache = false;
  VpnState state;

  bool operator==(const ConnectFailureOutcome&) const = default;
};

// Turns what made a connect fail into its outcome; pure, it touches no service.
class ConnectFailureMapper {
 public:
  // A connect step threw: a tunnel failure is read by its message, anything else is unknown.
  [[nodiscard]] static ConnectFailureOutcome fromConnectFailure(const std::exception_ptr& error);
  // The backend refused the session or could not be reached; `now` dates a "retry_after".
  [[nodiscard]] static ConnectFailureOutcome fromApiFailure(const std::exception_ptr& error, const QDateTime& now);
  [[nodiscard]] static ConnectFailureOutcome fromSessionCreationError(const SessionCreationError& error);
  [[nodiscard]] static ConnectFailureOutcome fromMultihopError(const SessionCreationMultihopError& error);

  // The state with the record attached when it is an error.
  [[nodiscard]] static VpnState withDiagnostics(VpnState state, std::optional<shared::DebugErrorInfo> info);
};

}  // namespace zelk::vpn
