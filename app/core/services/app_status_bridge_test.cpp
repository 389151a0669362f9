/*
 * Checks the bridge through its public streams: updates announce changes after storing, sign-in
 * needs both flags, and tray commands stay off the change stream. Each test builds its own bridge,
 * so no state carries over from the container's instance.
 */
#include "app/core/services/app_status_bridge.h"

#include <gtest/gtest.h>

#include <vector>

namespace zelk::app {
namespace {

TEST(AppStatusBridgeTest, EveryUpdateAnnouncesAChangeAfterStoringItsValues) {
  AppStatusBridge bridge;
  std::vector<bool> signedInSeen;
  std::vector<bool> serverSeen;
  auto subscription = bridge.changes().listen([&](const async::Change&) {
    // Reads the bridge from inside the callback; this is what proves that values are stored before
    // the announcement goes out.
    signedInSeen.push_back(bridge.isSignedIn());
    serverSeen.push_back(bridge.selectedServer().has_value());
  });

  bridge.updateAuthentication(true, true);
  bridge.updateSelectedServer(servers::ServerInfo{"de-1", "DE", "DE", "Frankfurt", 42, std::nullopt});
  bridge.updateVpnState(false, false);
  // Repeats the same values on purpose: an unchanged update must still be announced, hence four
  // entries below.
  bridge.updateVpnState(false, false);

  EXPECT_EQ(signedInSeen, (std::vector<bool>{true, true, true, true}));
  // The first entry is false because the sign-in update is delivered before any server has been
  // set.
  EXPECT_EQ(serverSeen, (std::vector<bool>{false, true, true, true}));
  EXPECT_EQ(bridge.selectedServer()->id, "de-1");
}

TEST(AppStatusBridgeTest, SignedInNeedsBothFlags) {
  AppStatusBridge bridge;
  EXPECT_FALSE(bridge.isSignedIn());
  bridge.updateAuthentication(true, false);
  EXPECT_FALSE(bridge.isSignedIn());
  bridge.updateAuthentication(true, true);
  EXPECT_TRUE(bridge.isSignedIn());
  bridge.updateVpnState(false, true);
  EXPECT_TRUE(bridge.isConnecting());
  EXPECT_FALSE(bridge.isConnected());
}

TEST(AppStatusBridgeTest, TrayCommandsGoOnlyToTheCommandStream) {
  AppStatusBridge bridge;
  int changes = 0;
  std::vector<AppTrayCommand> commands;
  auto changeSub = bridge.changes().listen([&](const async::Change&) { ++changes; });
  // Both streams are listened to at once, so a command leaking onto changes() would raise the
  // counter.
  auto commandSub = bridge.commands().listen([&](const AppTrayCommand& c) { commands.push_back(c); });

  bridge.sendConnect();
  bridge.sendDisconnect();

  EXPECT_EQ(changes, 0);
  EXPECT_EQ(commands,
            (std::vector<AppTrayCommand>{AppTrayCommand::connectRequested, AppTrayCommand::disconnectRequested}));
  EXPECT_EQ(toString(AppTrayCommand::connectRequested), "AppTrayCommand.connectRequested");
  EXPECT_EQ(toString(AppTrayCommand::disconnectRequested), "AppTrayCommand.disconnectRequested");
}

}  // namespace
}  // namespace zelk::app
