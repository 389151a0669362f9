/*
 * Checks the mapping from failure to outcome as a table: each row holds a call to the mapper and
 * the outcome it should give, and one parameterized test runs them all. Small builders make the
 * exceptions and the expected errors, so a row shows only what matters to it. What the table
 * doesn't cover, the stack trace and the attaching of a record, has a test of its own at the end.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "app/core/api/api_exception.h"
#include "app/features/vpn/bloc/connect_failure_mapper.h"
#include "app/features/vpn/bloc/diagnostics_handler.h"
#include "app/features/vpn/services/vpn_exception.h"

namespace zelk::vpn {
namespace {

// A fixed present, so that the wait until a given instant comes out the same on every run.
const QDateTime kNow = QDateTime::fromSecsSinceEpoch(1800000000);

// `map` is a function so that the mapper runs inside the test and not while the table is being
// built.
struct MapperCase {
  const char* name;
  std::function<ConnectFailureOutcome()> map;
  VpnState state;
  bool diagnose;
  std::optional<QString> diagnosticCode;
  bool clearServerCache = false;
  // An empty title or trace line means "not compared", not "expected to be empty". A row can't use
  // these fields to demand that no title is set.
  std::optional<QString> logTitle = std::nullopt;
  QString traceLine = QString();
};

// GoogleTest finds this by argument lookup and prints the name for a failing row; without it, it
// would dump the bytes of the struct.
void PrintTo(const MapperCase& c, std::ostream* out) { *out << c.name; }

// The code is the same in all rows and shows up in brackets at the end of the trace line.
std::exception_ptr tunnel(const char* message) {
  return std::make_exception_ptr(VpnException(QString::fromUtf8(message), QStringLiteral("CONNECT_FAILED")));
}

// The message is always "refused", so rows differ only in status, code and error details, the
// values the mapper chooses by.
std::exception_ptr refused(std::optional<int> status, std::optional<QString> code, std::optional<Json> errors = {}) {
  return std::make_exception_ptr(api::ApiException(QStringLiteral("refused"), status, code, errors));
}

// The record is left empty, as the mapper itself never fills it in; a row with a record would not
// match.
VpnError error(const char* message, std::optional<QString> code, bool retryable) {
  return VpnError{QString::fromUtf8(message), std::move(code), retryable, std::nullopt};
}

class ConnectFailureMapperTest : public ::testing::TestWithParam<MapperCase> {};

TEST_P(ConnectFailureMapperTest, MapsTheFailureToItsState) {
  const auto& c = GetParam();
  const auto outcome = c.map();
  // Compared first because a name reads better in a failure message than two whole states, when
  // the wrong kind of state comes out.
  EXPECT_EQ(stateName(outcome.state), stateName(c.state));
  EXPECT_EQ(outcome.state, c.state);
  EXPECT_EQ(outcome.diagnose, c.diagnose);
  EXPECT_EQ(outcome.diagnosticCode, c.diagnosticCode);
  EXPECT_EQ(outcome.clearServerCache, c.clearServerCache);
  if (c.logTitle) {
    EXPECT_EQ(outcome.logTitle, c.logTitle);
  }
  if (!c.traceLine.isEmpty()) {
    EXPECT_EQ(outcome.traceLine, c.traceLine);
  }
}

// The name of each row becomes part of the test's name, so it must be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Failures, ConnectFailureMapperTest,
    ::testing::Values(
        MapperCase{"translocated",
                   [] { return ConnectFailureMapper::fromConnectFailure(tunnel("MACOS_TRANSLOCATED:/Volumes/x")); },
                   VpnMacOSLocationError{true, QString(), QStringLiteral("/Volumes/x")}, false, std::nullopt, false,
                   QStringLiteral("VPN error during connection"),
                   QStringLiteral("VPN EXCEPTION: MACOS_TRANSLOCATED:/Volumes/x [CONNECT_FAILED]")},
        MapperCase{"wrongLocation",
                   [] { return ConnectFailureMapper::fromConnectFailure(tunnel("MACOS_WRONG_LOCATION:abc")); },
                   VpnMacOSLocationError{false, QString(), QStringLiteral("abc")}, false, std::nullopt},
        // Only the prefix counts.
        MapperCase{"locationWordInside",
                   [] { return ConnectFailureMapper::fromConnectFailure(tunnel("bad MACOS_WRONG_LOCATION:abc")); },
                   error("bad MACOS_WRONG_LOCATION:abc", std::nullopt, true), true, QStringLiteral("vpn_exception")},
        MapperCase{"permission",
                   [] { return ConnectFailureMapper::fromConnectFailure(tunnel("no permission to open the adapter")); },
                   VpnPermissionRequired{QStringLiteral("VPN permission is required to connect")}, false, std::nullopt},
        MapperCase{"capitalPermissionIsAnError",
                   [] { return ConnectFailureMapper::fromConnectFailure(tunnel("Permission denied")); },
                   error("Permission denied", std::nullopt, true), true, QStringLiteral("vpn_exception")},
        MapperCase{"otherException",
                   [] {
                     // Not a VpnException, so its text reaches the trace line but not the state,
                     // which keeps the general sentence.
                     return ConnectFailureMapper::fromConnectFailure(
                         std::make_exception_ptr(std::runtime_error("disk full")));
                   },
                   error("Failed to establish VPN connection", QStringLiteral("unknown_error"), true), true,
                   QStringLiteral("unknown_error"), false, QStringLiteral("Unexpected error during VPN connection"),
                   QStringLiteral("UNEXPECTED ERROR: disk full")},
        // A backend failure that escapes the session step is no refusal of the session.
        MapperCase{
            "backendFailureDuringConnect",
            [] { return ConnectFailureMapper::fromConnectFailure(refused(429, QStringLiteral("RATE_LIMITED"))); },
            error("Failed to establish VPN connection", QStringLiteral("unknown_error"), true), true,
            QStringLiteral("unknown_error")},
        MapperCase{"nothingThrown", [] { return ConnectFailureMapper::fromConnectFailure(nullptr); },
                   error("Failed to establish VPN connection", QStringLiteral("unknown_error"), true), true,
                   QStringLiteral("unknown_error")},
        MapperCase{"capacity",
                   [] {
                     // The code decides here, not the status 400. It is the one row that expects
                     // the cache to be cleared, and its error is not retryable, since the same
                     // server would still be full.
                     return ConnectFailureMapper::fromApiFailure(refused(400, QStringLiteral("SERVER_AT_CAPACITY")),
                                                                 kNow);
                   },
                   error("This server is full. Please choose a different server.", QStringLiteral("server_at_capacity"),
                         false),
                   true, QStringLiteral("SERVER_AT_CAPACITY"), true, QStringLiteral("API error during VPN connection"),
                   QStringLiteral("API ERROR: refused (SERVER_AT_CAPACITY)")},
        MapperCase{
            "rateLimitedByCode",
            [] { return ConnectFailureMapper::fromApiFailure(refused(400, QStringLiteral("RATE_LIMITED")), kNow); },
            error("Too many connection attempts. Please wait 30s before trying again.", QStringLiteral("rate_limited"),
                  true),
            true, QStringLiteral("RATE_LIMITED")},
        MapperCase{
            "rateLimitedByStatus",
            [] {
              // No code at all: the status 429 alone makes it a rate limit, and the trace line
              // writes the missing code as "null". The small number 7 is taken as seconds to wait.
              // The row before has no details and expects 30 s.
              return ConnectFailureMapper::fromApiFailure(refused(429, std::nullopt, Json{{"retry_after", 7}}), kNow);
            },
            error("Too many connection attempts. Please wait 7s before trying again.", QStringLiteral("rate_limited"),
                  true),
            true, std::nullopt, false, std::nullopt, QStringLiteral("API ERROR: refused (null)")},
        MapperCase{"rateLimitedUntilAnInstant",
                   [] {
                     // 1,800,000,000 + 90 = 1,800,000,090 is read as a point in time and not as a
                     // duration; less `kNow` it leaves 90 s.
                     const Json errors{{"retry_after", kNow.toSecsSinceEpoch() + 90}};
                     return ConnectFailureMapper::fromApiFailure(refused(429, QStringLiteral("RATE_LIMITED"), errors),
                                                                 kNow);
                   },
                   error("Too many connection attempts. Please wait 90s before trying again.",
                         QStringLiteral("rate_limited"), true),
                   true, QStringLiteral("RATE_LIMITED")},
        MapperCase{"otherRefusal",
                   [] {
                     // A code without a branch of its own: message and code pass into the state as
                     // they came, and a retry is allowed.
                     return ConnectFailureMapper::fromApiFailure(refused(403, QStringLiteral("SUBSCRIPTION_EXPIRED")),
                                                                 kNow);
                   },
                   error("refused", QStringLiteral("SUBSCRIPTION_EXPIRED"), true), true,
                   QStringLiteral("SUBSCRIPTION_EXPIRED")},
        MapperCase{"notABackendFailure",
                   [] {
                     // An error from outside the backend still gets an outcome: its text serves as
                     // the message, and both the state and the diagnostic request go without a
                     // code.
                     return ConnectFailureMapper::fromApiFailure(std::make_exception_ptr(std::runtime_error("odd")),
                                                                 kNow);
                   },
                   error("odd", std::nullopt, true), true, std::nullopt, false, std::nullopt,
                   QStringLiteral("API ERROR: odd (null)")},
        MapperCase{"sessionCreation",
                   [] {
                     // The message is what the state shows; the cause, "no key", is seen only in
                     // the trace line after the bar.
                     return ConnectFailureMapper::fromSessionCreationError(
                         SessionCreationError{std::make_exception_ptr(std::runtime_error("no key")),
                                              QStringLiteral("trace"), QStringLiteral("Could not create the session")});
                   },
                   error("Could not create the session", QStringLiteral("session_creation_error"), true), true,
                   QStringLiteral("session_creation_error"), false, std::nullopt,
                   QStringLiteral("SESSION ERROR: Could not create the session | no key")},
        MapperCase{"multihop",
                   [] {
                     // The one mapping to VpnError that asks for no diagnostic record. It is also
                     // not retryable, and the state carries the message without a code.
                     return ConnectFailureMapper::fromMultihopError(
                         SessionCreationMultihopError{QStringLiteral("Pick another exit")});
                   },
                   error("Pick another exit", std::nullopt, false), false, std::nullopt, false, std::nullopt,
                   QStringLiteral("ERROR: Pick another exit")}),
    [](const ::testing::TestParamInfo<MapperCase>& info) { return std::string(info.param.name); });

// Covers two things the table leaves out. The cause is null here, which the mapper must accept,
// since it puts the cause's text into the trace line.
TEST(ConnectFailureMapperTest, TheSessionStepKeepsItsTraceAndOnlyErrorsTakeTheRecord) {
  const auto outcome = ConnectFailureMapper::fromSessionCreationError(
      SessionCreationError{nullptr, QStringLiteral("at step 3"), QStringLiteral("x")});
  EXPECT_EQ(outcome.stackTrace, QStringLiteral("at step 3"));

  shared::DebugErrorInfo info;
  info.errorId = QStringLiteral("e-1");
  info.code = QStringLiteral("vpn_exception");
  // The same record is offered to an error and to a permission state: the first must carry it, the
  // second must come back equal to what went in.
  const auto withRecord = ConnectFailureMapper::withDiagnostics(error("x", std::nullopt, true), info);
  EXPECT_EQ(std::get<VpnError>(withRecord).debugInfo, info);
  const VpnState permission = VpnPermissionRequired{QStringLiteral("p")};
  EXPECT_EQ(ConnectFailureMapper::withDiagnostics(permission, info), permission);
}

}  // namespace
}  // namespace zelk::vpn
