/*
 * Runs the runtime through a real pipe client against a fake service, and checks the state, the
 * snapshot, the error texts and the commands the service received. The fixture starts the service
 * before each test and fixes the clock, so the connect time can be compared exactly. The later
 * test without the fixture starts the service late, to cover a failed first probe.
 */
#include "plugin/windows/vpn_runtime.h"

#include "plugin/windows/debug_output.h"
#include "plugin/windows/plugin_test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace zelk::plugin {
namespace {

using nlohmann::json;
using zelk::testing::FakeVpnService;

// 2026-01-01 00:00:30 UTC.
constexpr std::int64_t kConnectTime = 1767225630;

// Server and host get the same text, so a difference between them in the sent request can only
// come from address resolution.
VpnConnectConfig configFor(std::string host) {
  VpnConnectConfig config;
  config.server = host;
  config.host = host;
  config.password = "pw";
  return config;
}

// Only the server id varies, which is enough to tell whose metadata a snapshot holds.
ConnectionMetadata metadataFor(std::string serverId) {
  ConnectionMetadata metadata;
  metadata.server_id = std::move(serverId);
  metadata.session_id = "sess";
  metadata.access_code = "ZELK-1";
  metadata.latency_ms = 30;
  return metadata;
}

class VpnRuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(service.start(faults())); }
  // Called from SetUp rather than a constructor, so a derived fixture's override takes effect.
  virtual std::vector<std::string> faults() { return {}; }

  // The runtime has found the service.
  void init() {
    std::string error;
    ASSERT_TRUE(runtime.Init("/opt/zelk", error)) << error;
    // Empties the journal, so that requests().at(0) is the first command the test itself causes.
    service.clearJournal();
  }

  [[nodiscard]] std::vector<std::string> commands() const {
    std::vector<std::string> names;
    for (const auto& request : service.requests()) {
      // A request without "cmd" shows up as an empty name instead of being skipped.
      names.push_back(json::parse(request).value("cmd", ""));
    }
    return names;
  }

  // The order of these members matters: the pipe is made from the service, and the runtime keeps a
  // reference to the pipe. Destruction runs in reverse.
  FakeVpnService service;
  ServicePipeClient pipe = testing::clientFor(service);
  VpnRuntime runtime{pipe, [] { return kConnectTime; }};
};

TEST_F(VpnRuntimeTest, ConnectSendsTheResolvedAddressAndFillsTheSnapshot) {
  init();
  std::string error;
  ASSERT_TRUE(runtime.Connect(configFor("localhost"), metadataFor("s1"), error)) << error;

  const auto sent = json::parse(service.requests().at(0));
  EXPECT_EQ(sent["config"]["server_ip"], "127.0.0.1");
  EXPECT_EQ(sent["config"]["host"], "localhost");
  EXPECT_EQ(sent["metadata"]["server_id"], "s1");
  EXPECT_EQ(sent["metadata"]["server_latency_ms"], 30);

  const auto info = runtime.GetStatusInfo();
  EXPECT_EQ(info.state, RuntimeState::Connected);
  EXPECT_EQ(info.server_ip, "127.0.0.1");
  EXPECT_EQ(info.connected_at, kConnectTime);
  EXPECT_EQ(info.server_id, "s1");
  EXPECT_EQ(info.access_code, "ZELK-1");
}

TEST_F(VpnRuntimeTest, UnresolvableNameIsSentAsTheAddress) {
  init();
  std::string error;
  // The .invalid domain is reserved and does not resolve, so this takes the fallback to the given
  // name.
  ASSERT_TRUE(runtime.Connect(configFor("no-such-host.invalid"), metadataFor("s1"), error)) << error;
  EXPECT_EQ(json::parse(service.requests().at(0))["config"]["server_ip"], "no-such-host.invalid");
  EXPECT_EQ(runtime.GetStatusInfo().server_ip, "no-such-host.invalid");
}

TEST_F(VpnRuntimeTest, RefusedSecondConnectKeepsTheLiveSnapshot) {
  init();
  std::string error;
  ASSERT_TRUE(runtime.Connect(configFor("198.51.100.1"), metadataFor("live"), error));
  service.clearJournal();

  // Storing the metadata before the state check would turn "live" into "other" here.
  EXPECT_FALSE(runtime.Connect(configFor("198.51.100.2"), metadataFor("other"), error));
  EXPECT_EQ(error, "Already connected");
  EXPECT_TRUE(service.requests().empty());
  const auto info = runtime.GetStatusInfo();
  EXPECT_EQ(info.state, RuntimeState::Connected);
  EXPECT_EQ(info.server_id, "live");
}

TEST_F(VpnRuntimeTest, DisconnectSendsOnceAndResetsTheSnapshot) {
  init();
  std::string error;
  EXPECT_TRUE(runtime.Disconnect(error)) << "nothing to do while disconnected";
  EXPECT_TRUE(service.requests().empty());

  ASSERT_TRUE(runtime.Connect(configFor("198.51.100.1"), metadataFor("s1"), error));
  EXPECT_TRUE(runtime.Disconnect(error));
  // Exactly two commands: the Disconnect made before the connect sent nothing.
  EXPECT_EQ(commands(), (std::vector<std::string>{"connect", "disconnect"}));
  // The defaulted comparison covers every field, so a value left over from the connection fails
  // here.
  EXPECT_EQ(runtime.GetStatusInfo(), VpnStatusInfo{});
}

TEST_F(VpnRuntimeTest, DisconnectFromAStoppedServiceReportsItButStillEndsDisconnected) {
  init();
  std::string error;
  ASSERT_TRUE(runtime.Connect(configFor("198.51.100.1"), metadataFor("s1"), error));
  // The runtime still believes it is Connected, so Disconnect does try the pipe and fails there.
  service.stop();
  EXPECT_FALSE(runtime.Disconnect(error));
  EXPECT_EQ(error, "VPN service not running");
  EXPECT_EQ(runtime.state(), RuntimeState::Disconnected);
  EXPECT_EQ(runtime.GetStatusInfo(), VpnStatusInfo{});
}

TEST_F(VpnRuntimeTest, ServiceStoppedAfterInitLeavesError) {
  init();
  service.stop();
  std::string error;
  // The runtime stays initialised once the service has been found, so no new probe is made. The
  // failure comes from the pipe, with its shorter text, and after the metadata was stored.
  EXPECT_FALSE(runtime.Connect(configFor("198.51.100.1"), metadataFor("s1"), error));
  EXPECT_EQ(error, "VPN service not running");
  const auto info = runtime.GetStatusInfo();
  EXPECT_EQ(info.state, RuntimeState::Error);
  EXPECT_EQ(info.server_id, "s1");
  EXPECT_EQ(VpnStateName(info.state), "error");
}

class RefusingServiceTest : public VpnRuntimeTest {
  // Refuses only the connect command, with this text as the error; the disconnect is still
  // accepted.
  std::vector<std::string> faults() override { return {"refuse=No capacity@connect"}; }
};

TEST_F(RefusingServiceTest, RefusedConnectIsErrorAndADisconnectClearsIt) {
  init();
  std::string error;
  EXPECT_FALSE(runtime.Connect(configFor("198.51.100.1"), metadataFor("s1"), error));
  EXPECT_EQ(error, "No capacity");
  EXPECT_EQ(runtime.state(), RuntimeState::Error);
  EXPECT_EQ(runtime.GetStatusInfo().server_ip, "");
  EXPECT_EQ(runtime.GetStatusInfo().connected_at, 0);

  // Error is not Disconnected, so this does send a command although no connection was made.
  EXPECT_TRUE(runtime.Disconnect(error));
  EXPECT_EQ(commands(), (std::vector<std::string>{"connect", "disconnect"}));
  EXPECT_EQ(runtime.state(), RuntimeState::Disconnected);
}

TEST(VpnRuntime, ConnectWithoutInitProbesOnceThenConnects) {
  // Not started yet, so Init and the first Connect find nothing to talk to.
  FakeVpnService service;
  auto pipe = testing::clientFor(service);
  VpnRuntime runtime(pipe);
  std::string error;
  EXPECT_FALSE(runtime.Init("/opt/zelk", error));
  EXPECT_EQ(error, "VPN service not running. Please ensure VeviDAD Service is installed and started.");

  EXPECT_FALSE(runtime.Connect(configFor("198.51.100.1"), metadataFor("s1"), error));
  EXPECT_EQ(error, "VPN service not running. Please restart the application or check if VeviDAD Service is installed.");
  EXPECT_EQ(runtime.GetStatusInfo(), VpnStatusInfo{}) << "a connect that never reached the service stores nothing";

  std::vector<std::string> lines;
  // Set after the failed Connect, whose own debug line is therefore not collected. It captures a
  // local by reference and has to be removed before the test ends.
  SetDebugOutputObserver([&](const std::string& line) { lines.push_back(line); });
  ASSERT_TRUE(service.start());
  EXPECT_TRUE(runtime.Connect(configFor("198.51.100.1"), metadataFor("s1"), error)) << error;
  EXPECT_TRUE(runtime.Disconnect(error));
  EXPECT_TRUE(runtime.Connect(configFor("198.51.100.1"), metadataFor("s1"), error)) << error;
  SetDebugOutputObserver({});

  EXPECT_EQ(lines, (std::vector<std::string>{"VpnRuntime: Not initialized, retrying service check...\n",
                                             "VpnRuntime: Service now available, initialized successfully\n"}));
  // The last Connect did not probe again, and the three requests are connect, disconnect, connect.
  EXPECT_EQ(service.probes(), 1);
  EXPECT_EQ(service.requests().size(), 3u);
}

TEST(VpnStateName, NamesEveryState) {
  EXPECT_EQ(VpnStateName(RuntimeState::Disconnected), "disconnected");
  EXPECT_EQ(VpnStateName(RuntimeState::Connecting), "connecting");
  EXPECT_EQ(VpnStateName(RuntimeState::Connected), "connected");
  EXPECT_EQ(VpnStateName(RuntimeState::Disconnecting), "disconnecting");
  EXPECT_EQ(VpnStateName(RuntimeState::Error), "error");
  // The enum has a fixed underlying type, so this cast is valid though no enumerator has the
  // value.
  EXPECT_EQ(VpnStateName(static_cast<RuntimeState>(4)), "disconnected");
}

}  // namespace
}  // namespace zelk::plugin
