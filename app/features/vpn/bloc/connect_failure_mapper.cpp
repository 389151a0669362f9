/*
 * Sorts a failure by its type, then by message or backend code, and fills one outcome with the
 * trace line, the log text, the request for a diagnostic record and the state to show. Each entry
 * point builds its outcome from its arguments alone, so calls need no order. The states leave here
 * without a record; withDiagnostics adds it once the caller has one.
 */
#include "app/features/vpn/bloc/connect_failure_mapper.h"

#include "app/features/vpn/bloc/failure_text.h"
#include "app/features/vpn/models/rate_limit_wait.h"
#include "app/features/vpn/services/vpn_exception.h"

namespace zelk::vpn {

namespace {
// Matched at the start of the message, colon included; the rest of the message is the detail
// handed to the state.
const QString kTranslocated = QStringLiteral("MACOS_TRANSLOCATED:");
const QString kWrongLocation = QStringLiteral("MACOS_WRONG_LOCATION:");

// Rethrowing is how the type behind an exception_ptr is found. Other types, and a null pointer,
// give nullopt; the null check is needed because rethrowing null is undefined.
std::optional<VpnException> tunnelFailureOf(const std::exception_ptr& error) {
  try {
    if (error) {
      std::rethrow_exception(error);
    }
  } catch (const VpnException& e) {
    return e;
  } catch (...) {
  }
  return std::nullopt;
}

// The prefixes are tested first, so a location message whose path contains "permission" stays a
// location error. The match is case-sensitive: "Permission denied" ends in the last branch, the
// only one that asks for a record.
ConnectFailureOutcome fromTunnelFailure(const VpnException& error) {
  ConnectFailureOutcome outcome;
  outcome.traceLine = QStringLiteral("VPN EXCEPTION: %1 [%2]").arg(error.message, error.code);
  outcome.logTitle = QStringLiteral("VPN error during connection");
  outcome.logDetail = error.toString();
  const auto& message = error.message;
  if (message.startsWith(kTranslocated)) {
    outcome.state = VpnMacOSLocationError{true, QString(), message.mid(kTranslocated.size())};
  } else if (message.startsWith(kWrongLocation)) {
    outcome.state = VpnMacOSLocationError{false, QString(), message.mid(kWrongLocation.size())};
  } else if (message.contains(QStringLiteral("permission"))) {
    outcome.state = VpnPermissionRequired{QStringLiteral("VPN permission is required to connect")};
  } else {
    outcome.diagnose = true;
    outcome.diagnosticCode = QStringLiteral("vpn_exception");
    outcome.state = VpnError{message, std::nullopt, true, std::nullopt};
  }
  return outcome;
}
}  // namespace

// Backend exceptions count as unexpected here too, even a 429. The raw text goes to the trace and
// log, while the state gets a fixed sentence.
ConnectFailureOutcome ConnectFailureMapper::fromConnectFailure(const std::exception_ptr& error) {
  if (const auto tunnel = tunnelFailureOf(error)) {
    return fromTunnelFailure(*tunnel);
  }
  ConnectFailureOutcome outcome;
  outcome.traceLine = QStringLiteral("UNEXPECTED ERROR: %1").arg(textOf(error));
  outcome.logTitle = QStringLiteral("Unexpected error during VPN connection");
  outcome.logDetail = textOf(error);
  outcome.diagnose = true;
  outcome.diagnosticCode = QStringLiteral("unknown_error");
  outcome.state = VpnError{QStringLiteral("Failed to establish VPN connection"), QStringLiteral("unknown_error"), true,
                           std::nullopt};
  return outcome;
}

ConnectFailureOutcome ConnectFailureMapper::fromApiFailure(const std::exception_ptr& error, const QDateTime& now) {
  const auto text = textOf(error);
  const auto backendRefusal = refusalOf(error);
  // An error that is no backend refusal becomes one made of its own text, without code or status,
  // so it reaches the last branch below.
  const auto refusal = backendRefusal.value_or(ApiRefusal{text, {}, {}, {}, text});
  ConnectFailureOutcome outcome;
  outcome.traceLine = QStringLiteral("API ERROR: %1 (%2)")
                          .arg(backendRefusal ? backendRefusal->message : text,
                               backendRefusal && backendRefusal->code ? *backendRefusal->code : QStringLiteral("null"));
  outcome.logTitle = QStringLiteral("API error during VPN connection");
  outcome.logDetail = refusal.text;
  outcome.diagnose = true;
  outcome.diagnosticCode = refusal.code;
  // An empty optional equals no string, so a missing code needs no check of its own.
  if (refusal.code == QStringLiteral("SERVER_AT_CAPACITY")) {
    outcome.clearServerCache = true;
    outcome.state = VpnError{QStringLiteral("This server is full. Please choose a different server."),
                             QStringLiteral("server_at_capacity"), false, std::nullopt};
  } else if (refusal.code == QStringLiteral("RATE_LIMITED") || refusal.statusCode == 429) {
    // Status 429 is enough without a code. `now` turns an instant into a wait: now + 90 s gives
    // 90.
    const auto wait = RateLimitWait::fromErrors(refusal.errors, now);
    outcome.state =
        VpnError{QStringLiteral("Too many connection attempts. Please wait %1s before trying again.").arg(wait.count()),
                 QStringLiteral("rate_limited"), true, std::nullopt};
  } else {
    outcome.state = VpnError{refusal.message, refusal.code, true, std::nullopt};
  }
  return outcome;
}

// Sets no log title, so the cause's text appears only in the trace line.
ConnectFailureOutcome ConnectFailureMapper::fromSessionCreationError(const SessionCreationError& error) {
  ConnectFailureOutcome outcome;
  outcome.traceLine = QStringLiteral("SESSION ERROR: %1 | %2").arg(error.message, textOf(error.error));
  outcome.diagnose = true;
  outcome.diagnosticCode = QStringLiteral("session_creation_error");
  outcome.stackTrace = error.stackTrace;
  outcome.state = VpnError{error.message, QStringLiteral("session_creation_error"), true, std::nullopt};
  return outcome;
}

ConnectFailureOutcome ConnectFailureMapper::fromMultihopError(const SessionCreationMultihopError& error) {
  ConnectFailureOutcome outcome;
  outcome.traceLine = QStringLiteral("ERROR: %1").arg(error.message);
  outcome.state = VpnError{error.message, std::nullopt, false, std::nullopt};
  return outcome;
}

// States other than VpnError come back unchanged and the record is dropped.
VpnState ConnectFailureMapper::withDiagnostics(VpnState state, std::optional<shared::DebugErrorInfo> info) {
  if (auto* error = std::get_if<VpnError>(&state)) {
    error->debugInfo = std::move(info);
  }
  return state;
}

}  // namespace zelk::vpn
