/*
 * Checks equality of connection states and events, their text forms, and the status, address and
 * start time that VpnStateAdapter derives from a state. Most states are built by server() and
 * connected(), and a test then changes the one field it is about. Larger checks are tables of a
 * state and its expected result, walked by a loop. The two tests about time make a virtual clock
 * the global one before they build a state, so expected times can be worked out exactly.
 */
#include "app/features/vpn/models/vpn_state.h"
#include "app/features/vpn/models/vpn_event.h"
#include "app/features/vpn/models/vpn_status.h"

#include "foundation/time/clock.h"

#include <gtest/gtest.h>

#include <chrono>

namespace zelk::vpn {
namespace {

using namespace std::chrono_literals;

// Without a second argument the server has no public address, which the address fallback cases
// rely on. Country and country code are both "DE", so text checks cannot tell which of them was
// printed.
servers::Server server(const QString& id, std::optional<QString> publicIp = std::nullopt) {
  servers::Server s;
  s.id = id;
  s.country = QStringLiteral("DE");
  s.countryCode = QStringLiteral("DE");
  s.city = QStringLiteral("Berlin");
  s.latency = 42;
  s.publicIp = std::move(publicIp);
  return s;
}

// Sets a public, an assigned and a relay address, so a test can take them away one by one and see
// what is shown instead.
VpnConnected connected(const QString& sessionId = QStringLiteral("s1")) {
  VpnConnected state;
  state.server = server(QStringLiteral("de-1"), QStringLiteral("203.0.113.5"));
  state.sessionId = sessionId;
  state.assignedIp = QStringLiteral("10.0.0.2");
  state.relayIp = QStringLiteral("198.51.100.1");
  state.relayPort = 443;
  return state;
}

// `name` is not owned; it must point to text that outlives the table, as the string literals below
// do.
struct EqualityCase {
  const char* name;
  VpnState a;
  VpnState b;
  bool equal;
};

TEST(VpnStateTest, EqualityFollowsTheDeclaredValues) {
  VpnConnected later = connected();
  // An hour apart in `madeAt` and otherwise alike: the pair must still compare equal.
  later.madeAt = later.madeAt.addSecs(3600);
  VpnConnected otherTor = connected();
  otherTor.torExitIp = QStringLiteral("192.0.2.9");
  shared::DebugErrorInfo infoA;
  infoA.message = QStringLiteral("a");
  // Copied before `code` is set, so the two infos differ in that field alone.
  shared::DebugErrorInfo infoB = infoA;
  infoB.code = QStringLiteral("b");
  VpnMacOSLocationError locationA{true, QString(), QStringLiteral("m")};
  // Differs from locationA only in the second field, which equality leaves out.
  VpnMacOSLocationError locationB{true, QStringLiteral("ignored"), QStringLiteral("m")};

  const std::vector<EqualityCase> cases = {
      {"connecting texts differ", VpnConnecting{server("a"), QStringLiteral("Initializing...")},
       VpnConnecting{server("a"), QStringLiteral("Establishing secure tunnel...")}, false},
      {"connecting same", VpnConnecting{server("a"), std::nullopt}, VpnConnecting{server("a"), std::nullopt}, true},
      {"disconnected always equal", VpnDisconnected{}, VpnDisconnected{}, true},
      {"initial is not disconnected", VpnInitial{}, VpnDisconnected{}, false},
      {"connected ignores when it was made", connected(), later, true},
      {"connected differs by session", connected(QStringLiteral("s1")), connected(QStringLiteral("s2")), false},
      {"connected differs by a tor field", connected(), otherTor, false},
      {"error differs by retryable", VpnError{QStringLiteral("x"), QStringLiteral("c"), true, std::nullopt},
       VpnError{QStringLiteral("x"), QStringLiteral("c"), false, std::nullopt}, false},
      {"error differs by debug info", VpnError{QStringLiteral("x"), std::nullopt, true, infoA},
       VpnError{QStringLiteral("x"), std::nullopt, true, infoB}, false},
      {"location error ignores detail", locationA, locationB, true},
      {"reconnecting differs by attempt", VpnReconnecting{server("a"), 1}, VpnReconnecting{server("a"), 2}, false},
      {"switching differs by args",
       VpnSwitchingServer{server("a"),
                          server("b"),
                          QStringLiteral("vpn.connecting_to_country"),
                          {{QStringLiteral("countryName"), QStringLiteral("DE")}}},
       VpnSwitchingServer{server("a"),
                          server("b"),
                          QStringLiteral("vpn.connecting_to_country"),
                          {{QStringLiteral("countryName"), QStringLiteral("NL")}}},
       false},
  };
  for (const auto& c : cases) {
    // The result of == is compared with the expected bool, so one loop serves equal and unequal
    // pairs; the name tells which row failed.
    EXPECT_EQ(c.a == c.b, c.equal) << c.name;
  }
}

TEST(VpnStateTest, DisplayStatusOfEveryState) {
  const std::vector<std::pair<VpnState, VpnStatus>> cases = {
      {VpnInitial{}, VpnStatus::disconnected},
      {VpnConnecting{server("a"), std::nullopt}, VpnStatus::connecting},
      {connected(), VpnStatus::connected},
      {VpnDisconnecting{}, VpnStatus::disconnecting},
      {VpnDisconnected{}, VpnStatus::disconnected},
      {VpnReconnecting{server("a"), 1}, VpnStatus::reconnecting},
      {VpnError{QStringLiteral("e"), std::nullopt, true, std::nullopt}, VpnStatus::error},
      {VpnPermissionRequired{QStringLiteral("VPN permission is required to connect")}, VpnStatus::disconnected},
      {VpnMacOSLocationError{}, VpnStatus::disconnected},
      {VpnSwitchingServer{server("a"), server("b"), QStringLiteral("s"), {}}, VpnStatus::disconnected},
  };
  for (const auto& [state, status] : cases) {
    // Both sides go through toString(), which gives each status a text of its own, so equal texts
    // mean equal statuses.
    EXPECT_EQ(toString(VpnStateAdapter(state).status()), toString(status)) << state.index();
    if (!std::holds_alternative<VpnConnected>(state)) {
      EXPECT_FALSE(VpnStateAdapter(state).connectedAt().has_value()) << state.index();
    }
  }
  EXPECT_EQ(toString(VpnStatus::reconnecting), QStringLiteral("VpnStatus.reconnecting"));
}

TEST(VpnStateTest, ConnectedSinceIgnoresWallClockChanges) {
  time::VirtualClock clock;
  clock.setNow(QDateTime(QDate(2026, 3, 1), QTime(12, 0)));
  // connected() is handed no clock, so the virtual one must be global before the state is built.
  // Declared after `clock`, this guard is also destroyed before it.
  time::ScopedGlobalClock global(clock);
  clock.advance(10min);

  VpnConnected state = connected();
  // The connection is already 90 s old when the state is made, so its start lies before the state
  // itself.
  state.connectedFor = 90s;
  const VpnState published = state;
  // The adapter holds a reference, so `published` is a named state that outlives the call; the
  // result is a value and stays usable afterwards.
  const auto since = VpnStateAdapter(published).connectedSince();
  ASSERT_TRUE(since.has_value());
  EXPECT_EQ(since->elapsed(clock), 90s);
  clock.advance(30s);
  // The wall clock set back two hours, then forward a day: the count goes on.
  clock.setNow(clock.now().addSecs(-7200));
  // 90 s at the start plus the 30 s advanced makes 120 s; following the wall clock would have
  // taken two hours off.
  EXPECT_EQ(since->elapsed(clock), 120s);
  clock.setNow(clock.now().addDays(1));
  EXPECT_EQ(since->elapsed(clock), 120s);
  // Copies keep the start; other states have none.
  EXPECT_EQ(VpnStateAdapter(VpnState(std::get<VpnConnected>(published).copyWith(true))).connectedSince(), since);
  EXPECT_FALSE(VpnStateAdapter(VpnState(VpnDisconnected{})).connectedSince().has_value());
}

// The start is a fixed moment, not "now minus connectedFor" worked out at each read, and a copy
// must carry it along.
TEST(VpnStateTest, ConnectedAtStaysFixedAcrossReadsAndCopies) {
  time::VirtualClock clock;
  clock.setNow(QDateTime(QDate(2026, 3, 1), QTime(12, 0)));
  time::ScopedGlobalClock global(clock);

  VpnConnected state = connected();
  state.connectedFor = 90s;
  const VpnState published = state;
  const auto first = VpnStateAdapter(published).connectedAt();
  ASSERT_TRUE(first.has_value());
  // 12:00:00 less the 90 s already connected is 11:58:30.
  EXPECT_EQ(*first, QDateTime(QDate(2026, 3, 1), QTime(11, 58, 30)));

  clock.advance(60s);
  // A minute later the answer must still be 11:58:30; counting back from the current time would
  // give 11:59:30.
  EXPECT_EQ(VpnStateAdapter(published).connectedAt(), first);

  VpnConnected::TorUpdate update;
  update.torExitIp = QStringLiteral("192.0.2.1");
  update.torDataFresh = true;
  // The first argument ends up in torCheckInProgress; the update carries only the two fields set
  // above.
  const VpnState copy = std::get<VpnConnected>(published).copyWith(true, update);
  clock.advance(60s);
  EXPECT_EQ(VpnStateAdapter(copy).connectedAt(), first);
  const auto& copied = std::get<VpnConnected>(copy);
  EXPECT_TRUE(copied.torCheckInProgress);
  EXPECT_EQ(copied.torExitIp, QStringLiteral("192.0.2.1"));
  EXPECT_TRUE(copied.torDataFresh);
  // What is not given keeps its value; fields 1 to 8 are unchanged.
  EXPECT_EQ(copied.torExitCity, state.torExitCity);
  EXPECT_EQ(copied.sessionId, state.sessionId);
  EXPECT_EQ(copied.relayPort, 443);
  // The Tor changes make the copy unequal; a different time of making would not, as equality
  // ignores it.
  EXPECT_NE(copy, published);
}

// The order of choice for a connected state is public address, then assigned address, then none. A
// connecting state has only the first step.
TEST(VpnStateTest, DisplayIp) {
  VpnConnected withPublic = connected();
  VpnConnected withoutPublic = connected();
  withoutPublic.server.publicIp.reset();
  // Copied after the public address was removed, so only the assigned one is left to drop. The
  // relay address stays set and must not be shown in its place.
  VpnConnected withNeither = withoutPublic;
  withNeither.assignedIp.reset();

  const std::vector<std::pair<VpnState, std::optional<QString>>> cases = {
      {withPublic, QStringLiteral("203.0.113.5")},
      {withoutPublic, QStringLiteral("10.0.0.2")},
      {withNeither, std::nullopt},
      {VpnConnecting{server("a", QStringLiteral("203.0.113.7")), std::nullopt}, QStringLiteral("203.0.113.7")},
      {VpnConnecting{server("a"), std::nullopt}, std::nullopt},
      {VpnDisconnected{}, std::nullopt},
      {VpnError{QStringLiteral("e"), std::nullopt, true, std::nullopt}, std::nullopt},
  };
  for (const auto& [state, ip] : cases) {
    // The index is that of the variant's alternative, so the three connected rows print the same
    // number; the expected address tells them apart.
    EXPECT_EQ(VpnStateAdapter(state).displayIp(), ip) << state.index();
  }
}

// Servers appear by city and "DE" without their id, so "a" and "b" read alike here.
TEST(VpnStateTest, TextForms) {
  EXPECT_EQ(
      (VpnSwitchingServer{server("a"), server("b"), QStringLiteral("vpn.disconnecting_from_country"), {}}).toString(),
      QStringLiteral("VpnSwitchingServer(from: Berlin, DE, to: Berlin, DE, status: "
                     "vpn.disconnecting_from_country)"));
  // The code passed in is left out of the text.
  EXPECT_EQ((SwitchServer{server("a"), QStringLiteral("code"), true}).toString(),
            QStringLiteral("SwitchServer(server: Berlin, DE, useTor: true)"));
  EXPECT_EQ(toString(VpnConnectionState::permissionRequired), QStringLiteral("VpnConnectionState.permissionRequired"));
  EXPECT_EQ((VpnConnectionEvent{QStringLiteral("started"), QStringLiteral("V2Ray connected")}).toString(),
            QStringLiteral("VpnConnectionEvent(started: V2Ray connected)"));
  // 3,723,500 ms is 1 h (3,600 s), 2 min (120 s), 3 s and 500 ms; hours are not padded and the
  // fraction has six digits.
  EXPECT_EQ((VpnStats{10, 20, 3723500ms}).toString(), QStringLiteral("VpnStats(tx: 10, rx: 20, time: 1:02:03.500000)"));
}

TEST(VpnEventTest, EqualityOverFields) {
  EXPECT_EQ(VpnEvent(ConnectVpn{server("a"), QStringLiteral("c"), false}),
            VpnEvent(ConnectVpn{server("a"), QStringLiteral("c"), false}));
  // The fields are identical, so only the event's type can make these two unequal.
  EXPECT_NE(VpnEvent(ConnectVpn{server("a"), QStringLiteral("c"), false}),
            VpnEvent(SwitchServer{server("a"), QStringLiteral("c"), false}));
  EXPECT_NE(VpnEvent(VpnConnectionStateChanged{VpnConnectionState::connected}),
            VpnEvent(VpnConnectionStateChanged{VpnConnectionState::error}));
  EXPECT_EQ(VpnEvent(DisconnectVpn{}), VpnEvent(DisconnectVpn{}));
}

}  // namespace
}  // namespace zelk::vpn
