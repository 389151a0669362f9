#include "plugin/windows/relay_proxy_manager.h"

#include "plugin/windows/plugin_test_support.h"
#include "testing/fake_vpn_service/relay_listener.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace zelk::plugin {
namespace {

using nlohmann::json;
using zelk::testing::FakeVpnService;
using zelk::testing::freeLocalPort;
using namespace std::chrono_literals;

// Short waits: five tries of about 40 ms.
constexpr RelayWaitSettings kShortWait{5, Duration(20), Duration(20)};

RelayProxyParams paramsFor(int localPort) { return {"relay.example", 443, "secret", "obfs", localPort}; }

// The manager refers to the pipe client and the client is built from the service, so the members
// must stay declared in this order.
class RelayProxyManagerTest : public ::testing::Test {
 protected:
  // Lists the "cmd" of each journalled request in order; a request without one shows up as an
  // empty text.
  [[nodiscard]] std::vector<std::string> commands() const {
    std::vector<std::string> names;
    for (const auto& request : service.requests()) {
      names.push_back(json::parse(request).value("cmd", ""));
    }
    return names;
  }

  FakeVpnService service;
  ServicePipeClient pipe = testing::clientFor(service);
  RelayProxyManager relay{pipe, kShortWait};
  int port = freeLocalPort();
};

TEST_F(RelayProxyManagerTest, StartsOnceTheServicesRelayListens) {
  ASSERT_TRUE(service.start());
  std::string error;
  ASSERT_TRUE(relay.Start(paramsFor(port), error)) << error;
  EXPECT_EQ(relay.state(), RelayState::Running);
  EXPECT_EQ(relay.localPort(), port);
  EXPECT_TRUE(relay.IsRunning());
  // The start command is the first request because a Stopped manager sends no stop before it.
  EXPECT_EQ(json::parse(service.requests().at(0))["config"]["local_port"], port);

  // A second start stops the running relay first.
  service.clearJournal();
  // The same port again: the check for a taken port is skipped, so a relay that is still closing
  // cannot fail this start.
  ASSERT_TRUE(relay.Start(paramsFor(port), error)) << error;
  EXPECT_EQ(commands(), (std::vector<std::string>{"stop_relay_proxy", "start_relay_proxy"}));

  service.clearJournal();
  relay.Stop();
  EXPECT_EQ(relay.state(), RelayState::Stopped);
  EXPECT_EQ(relay.localPort(), 0);
  EXPECT_FALSE(relay.IsRunning());
  // The second command comes from the IsRunning call above, which asks the service even when the
  // state is Stopped.
  EXPECT_EQ(commands(), (std::vector<std::string>{"stop_relay_proxy", "is_relay_proxy_running"}));
}

TEST_F(RelayProxyManagerTest, PortThatNeverAnswersTimesOutAndStopsTheRelay) {
  ASSERT_TRUE(service.start({"no-relay-listen"}));
  std::string error;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(relay.Start(paramsFor(port), error));
  // Five tries of 20 ms connecting and 20 ms pause make about 200 ms, so 2 s leaves room for a
  // slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
  EXPECT_EQ(error, "Timeout waiting for relay proxy to start");
  EXPECT_EQ(relay.state(), RelayState::Error);
  EXPECT_EQ(commands(), (std::vector<std::string>{"start_relay_proxy", "stop_relay_proxy"}));
  EXPECT_FALSE(relay.IsRunning());
}

TEST_F(RelayProxyManagerTest, OccupiedPortIsRefusedBeforeAsking) {
  ASSERT_TRUE(service.start());
  // Something else listening there.
  zelk::testing::RelayListener squatter;
  std::string error;
  ASSERT_TRUE(squatter.start(port, error)) << error;
  EXPECT_FALSE(relay.Start(paramsFor(port), error));
  EXPECT_EQ(error, "Local port " + std::to_string(port) + " is already in use");
  EXPECT_EQ(relay.state(), RelayState::Error);
  // Not even a stop is sent, since nothing was running when the start was refused.
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(RelayProxyManagerTest, RefusedStartLeavesErrorWithoutAStop) {
  ASSERT_TRUE(service.start({"refuse=Relay unreachable@start_relay_proxy"}));
  std::string error;
  EXPECT_FALSE(relay.Start(paramsFor(port), error));
  EXPECT_EQ(error, "Relay unreachable");
  EXPECT_EQ(relay.state(), RelayState::Error);
  // The port was stored before the service was asked, and a refusal does not reset it.
  EXPECT_EQ(relay.localPort(), port);
  EXPECT_EQ(commands(), (std::vector<std::string>{"start_relay_proxy"}));

  // The state is Error, not Stopped, so this Stop does reach the service and resets the port.
  relay.Stop();
  EXPECT_EQ(relay.state(), RelayState::Stopped);
  EXPECT_EQ(relay.localPort(), 0);
  EXPECT_EQ(commands(), (std::vector<std::string>{"start_relay_proxy", "stop_relay_proxy"}));
}

TEST_F(RelayProxyManagerTest, StopWhileStoppedSendsNothing) {
  ASSERT_TRUE(service.start());
  relay.Stop();
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(RelayProxyManagerTest, StopFailingAfterTheTimeOutCarriesThePipesText) {
  ASSERT_TRUE(service.start({"no-relay-listen", "close@stop_relay_proxy"}));
  std::string error;
  EXPECT_FALSE(relay.Start(paramsFor(port), error));
  // The stop that follows the time-out fails too and overwrites the time-out message. The closed
  // pipe may be noticed at either of two steps, so both texts are accepted.
  EXPECT_TRUE(error == "IPC read failed (error 109)" || error == "Failed to read response (error 109)") << error;
}

// Nothing can be listening on port 0, so it passes the check for a taken port, the service accepts
// the start, and the poll then runs out.
TEST_F(RelayProxyManagerTest, PortZeroNeverAnswers) {
  ASSERT_TRUE(service.start({"no-relay-listen"}));
  std::string error;
  EXPECT_FALSE(relay.Start(paramsFor(0), error));
  EXPECT_EQ(error, "Timeout waiting for relay proxy to start");
}

}  // namespace
}  // namespace zelk::plugin
