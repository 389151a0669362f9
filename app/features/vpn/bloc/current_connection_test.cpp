/*
 * Exercises the values kept for one VPN connection: clearing them, reading them as an event
 * context, a diagnostic snapshot and a record, and refilling them from a restoration result.
 * established() supplies a filled connection, and the tests change or read their own copy of it.
 * Times are offsets from the fixed kNow, so start times compare exactly.
 */
#include <gtest/gtest.h>

#include "app/features/vpn/bloc/current_connection.h"

namespace zelk::vpn {
namespace {

const QDateTime kNow = QDateTime::fromMSecsSinceEpoch(1'800'000'000'000);

servers::Server server(const char* id) {
  servers::Server s;
  s.id = QString::fromUtf8(id);
  return s;
}

// A connect that got as far as the tunnel, with a relay.
CurrentConnection established() {
  CurrentConnection c;
  c.sessionId = QStringLiteral("s-1");
  c.accessCode = QStringLiteral("CODE");
  c.server = server("fra");
  c.connectedAt = kNow.addSecs(-60);
  c.useTor = true;
  c.workerEndpoint = QStringLiteral("w:443");
  c.assignedIp = QStringLiteral("10.0.0.2");
  c.relayIp = QStringLiteral("192.0.2.7");
  c.relayPort = 8443;
  return c;
}

TEST(CurrentConnectionTest, ClearLeavesNothingOfTheOldConnection) {
  auto c = established();
  // Guards the check after clear(): if the fixture equalled a default connection, the second
  // comparison would pass without anything being cleared.
  EXPECT_NE(c, CurrentConnection{});
  c.clear();
  EXPECT_EQ(c, CurrentConnection{});
  // Nothing stale reaches the next connection's reports or diagnostic record.
  EXPECT_FALSE(c.eventContext(VpnDisconnected{}, false, std::nullopt).relayIp);
  EXPECT_FALSE(c.snapshot(VpnDisconnected{}).assignedIp);
  EXPECT_FALSE(c.snapshot(VpnDisconnected{}).useTor);
}

TEST(CurrentConnectionTest, EveryViewCarriesTheSameFields) {
  const auto c = established();
  const auto context = c.eventContext(VpnDisconnecting{}, true, QStringLiteral("lost"));
  EXPECT_EQ(context.currentState, VpnState(VpnDisconnecting{}));
  EXPECT_TRUE(context.userInitiatedDisconnect);
  EXPECT_EQ(context.currentServer, c.server);
  EXPECT_EQ(context.currentSessionId, c.sessionId);
  EXPECT_EQ(context.connectedAt, c.connectedAt);
  EXPECT_EQ(context.assignedIp, c.assignedIp);
  EXPECT_EQ(context.relayIp, c.relayIp);
  EXPECT_EQ(context.relayPort, 8443);
  EXPECT_TRUE(context.useTor);
  EXPECT_EQ(context.lastError, QStringLiteral("lost"));

  const auto snapshot = c.snapshot(VpnDisconnected{});
  EXPECT_EQ(snapshot.server, c.server);
  EXPECT_EQ(snapshot.sessionId, c.sessionId);
  EXPECT_EQ(snapshot.workerEndpoint, c.workerEndpoint);
  EXPECT_EQ(snapshot.assignedIp, c.assignedIp);
  EXPECT_TRUE(snapshot.useTor);

  const auto record = c.record();
  // Stops the test when there is no record, since the lines below dereference it.
  ASSERT_TRUE(record);
  EXPECT_EQ(record->server, *c.server);
  EXPECT_EQ(record->sessionId, QStringLiteral("s-1"));
  EXPECT_EQ(record->connectedAt, *c.connectedAt);
  EXPECT_TRUE(record->useTor);
  EXPECT_EQ(record->workerEndpoint, c.workerEndpoint);
  EXPECT_EQ(record->assignedIp, c.assignedIp);
}

TEST(CurrentConnectionTest, NoRecordUntilServerSessionAndStartAreKnown) {
  // Each entry drops one of the three required values. The loop starts from a fresh connection
  // each time, so exactly one is missing and each is shown to be required by itself.
  const std::vector<std::function<void(CurrentConnection&)>> missing{
      [](CurrentConnection& c) { c.server.reset(); },
      [](CurrentConnection& c) { c.sessionId.reset(); },
      [](CurrentConnection& c) { c.connectedAt.reset(); },
  };
  for (const auto& take : missing) {
    auto c = established();
    take(c);
    EXPECT_FALSE(c.record());
  }
}

TEST(CurrentConnectionTest, RestoringKeepsTheAccessCodeAndRelayAndDatesTheStartBack) {
  auto c = established();
  RestorationResult result;
  result.status = RestorationStatus::success;
  result.server = server("sgp");
  result.sessionId = QStringLiteral("s-2");
  result.useTor = false;
  result.assignedIp = QStringLiteral("10.0.0.9");
  result.elapsed = std::chrono::minutes(5);
  c.restore(result, kNow);
  EXPECT_EQ(c.server, server("sgp"));
  EXPECT_EQ(c.sessionId, QStringLiteral("s-2"));
  EXPECT_FALSE(c.useTor);
  // The result sets no endpoint, so the old "w:443" has to go; keeping it would pair the restored
  // server with the former worker.
  EXPECT_FALSE(c.workerEndpoint);
  EXPECT_EQ(c.assignedIp, QStringLiteral("10.0.0.9"));
  // Five minutes of elapsed time put the start 300 s before the instant passed in, replacing the
  // 60 s the connection had before.
  EXPECT_EQ(c.connectedAt, kNow.addSecs(-300));
  EXPECT_EQ(c.accessCode, QStringLiteral("CODE"));
  EXPECT_EQ(c.relayIp, QStringLiteral("192.0.2.7"));
  EXPECT_EQ(c.relayPort, 8443);
}

}  // namespace
}  // namespace zelk::vpn
