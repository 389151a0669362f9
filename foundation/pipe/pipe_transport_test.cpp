/*
 * Runs the platform's transport against a fake service process and pins down the texts, probe
 * results and timing that callers see. Tests start a service with a list of faults, build a
 * transport from that service's settings, and then compare both the transport's answer and what
 * the service recorded. The parameterised suite covers the outcomes of a single exchange; separate
 * tests cover absence, a busy pipe, concurrency, a foreign server and the settings themselves.
 * Time limits are chosen between the expected duration and the one a wrong implementation would
 * show.
 */
#include "foundation/pipe/pipe_transport.h"

#include "testing/fake_vpn_service/fake_vpn_service_process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace zelk::pipe {
namespace {

using testing::FakeVpnService;
using namespace std::chrono_literals;

// The fake service records requests verbatim, so the same literal serves as input and as expected
// value.
constexpr const char* kStatus = R"({"cmd":"status"})";

// One row of the suite: the faults given to the service and the outcome expected from a single
// exchange.
struct EdgeCase {
  const char* name;
  std::vector<std::string> faults;
  bool ok;
  const char* error;      // when !ok
  std::size_t replySize;  // when ok; 0 means "don't care"
};

class PipeTransportEdges : public ::testing::TestWithParam<EdgeCase> {};

// Each fault runs behind a short delay so the reply is read after a wait, as
// a real service's reply usually is.
TEST_P(PipeTransportEdges, GivesTheSameTextsAsThePipe) {
  const EdgeCase& edge = GetParam();
  FakeVpnService service;
  ASSERT_TRUE(service.start(edge.faults));
  // The 500 ms wait lies well above the 50 ms delays and well below the 1500 ms one, so only the
  // "tooSlow" row runs into it.
  auto transport = makePipeTransport(service.settings(500ms));

  // A recognisable starting value shows that a failed exchange leaves `reply` as it was.
  std::string reply = "untouched";
  std::string error;
  const bool ok = transport->exchange(kStatus, reply, error);

  EXPECT_EQ(ok, edge.ok) << error;
  if (edge.ok) {
    EXPECT_EQ(error, "");
    if (edge.replySize != 0) {
      EXPECT_EQ(reply.size(), edge.replySize);
    }
  } else {
    EXPECT_EQ(error, edge.error);
    EXPECT_EQ(reply, "untouched");
  }
  // The request must have arrived exactly once even where the reply fails, which rules out a
  // hidden resend.
  EXPECT_EQ(service.requests(), std::vector<std::string>{kStatus});
}

// The sizes sit around the limit: 8191 bytes must pass, and a reply too long for it must fail with
// 234 rather than arrive cut short. Closing without a reply must give 109 on every platform.
INSTANTIATE_TEST_SUITE_P(
    Faults, PipeTransportEdges,
    ::testing::Values(
        EdgeCase{"plain", {}, true, "", std::string(R"({"data":{"status":"disconnected"},"success":true})").size()},
        EdgeCase{"exactly8191", {"slow=50", "exact"}, true, "", 8191},
        EdgeCase{"oversized", {"slow=50", "oversize"}, false, "IPC read failed (error 234)", 0},
        EdgeCase{"closedWithoutReply", {"slow=50", "close"}, false, "IPC read failed (error 109)", 0},
        EdgeCase{"tooSlow", {"slow=1500"}, false, "IPC read timeout - service may be unresponsive", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PipeTransport, ReplyReadAtOnceOrAfterTheWaitGivesTheSameCode) {
  // Without a delay the reply may already be waiting: either text names 234.
  FakeVpnService service;
  ASSERT_TRUE(service.start({"oversize"}));
  auto transport = makePipeTransport(service.settings());
  std::string reply;
  std::string error;
  EXPECT_FALSE(transport->exchange(kStatus, reply, error));
  // Which text appears depends on whether the first read already finds the reply, a race between
  // the two processes, so both are accepted; the code must be the same.
  EXPECT_THAT(error, ::testing::AnyOf("Failed to read response (error 234)", "IPC read failed (error 234)"));
}

// The service delays for 3000 ms while the transport may wait 200 ms, so the time taken shows
// which of the two ended the exchange.
TEST(PipeTransport, TimeOutIsTheSettingsWait) {
  FakeVpnService service;
  ASSERT_TRUE(service.start({"slow=3000"}));
  auto transport = makePipeTransport(service.settings(200ms));
  std::string reply;
  std::string error;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(transport->exchange(kStatus, reply, error));
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(error, texts::kReadTimeout);
  // The lower bound leaves 10 ms of slack for timer rounding; the upper one stays at half the
  // service's delay yet tolerates a loaded machine.
  EXPECT_GE(took, 190ms);
  EXPECT_LT(took, 1500ms);
}

TEST(PipeTransport, AbsentServiceIsNotRunning) {
  FakeVpnService service;  // directory only, never started
  auto transport = makePipeTransport(service.settings());
  std::string reply;
  std::string error;
  EXPECT_FALSE(transport->exchange(kStatus, reply, error));
  EXPECT_EQ(error, "VPN service not running");
  EXPECT_EQ(transport->probe(), ProbeResult::NotRunning);
}

// Differs from the absent service in that a socket file may remain after the stop, so connecting
// fails in another way but must give the same answer.
TEST(PipeTransport, StoppedServiceWithItsSocketLeftIsNotRunning) {
  FakeVpnService service;
  ASSERT_TRUE(service.start());
  service.stop();
  auto transport = makePipeTransport(service.settings());
  std::string reply;
  std::string error;
  EXPECT_FALSE(transport->exchange(kStatus, reply, error));
  EXPECT_EQ(error, "VPN service not running");
  EXPECT_EQ(transport->probe(), ProbeResult::NotRunning);
}

TEST(PipeTransport, ServiceWithoutAFreeInstanceIsBusy) {
  FakeVpnService service;
  ASSERT_TRUE(service.start({"busy"}));
  auto transport = makePipeTransport(service.settings());
  std::string reply;
  std::string error;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(transport->exchange(kStatus, reply, error));
  // The settings' wait must not apply to opening: a transport that queued for a free instance
  // would overrun this bound.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 500ms) << "a busy pipe is not waited for";
  EXPECT_EQ(error, "VPN service busy");
  EXPECT_EQ(transport->probe(), ProbeResult::Busy);
}

TEST(PipeTransport, ProbeOpensAndClosesWithoutAMessage) {
  FakeVpnService service;
  ASSERT_TRUE(service.start());
  auto transport = makePipeTransport(service.settings());
  // Probing twice shows that the first probe released its connection and left the service able to
  // accept another.
  EXPECT_EQ(transport->probe(), ProbeResult::Running);
  EXPECT_EQ(transport->probe(), ProbeResult::Running);
  // The service counts connections in its own time, so the count is polled for up to 50 x 10 ms
  // before it is checked.
  for (int i = 0; i < 50 && service.probes() < 2; ++i) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(service.probes(), 2);
  EXPECT_TRUE(service.requests().empty());
}

// Four exchanges share one transport. Run one after another they would need at least 4 x 200 = 800
// ms, so finishing under 700 ms proves that they overlap.
TEST(PipeTransport, ExchangesRunSideBySide) {
  FakeVpnService service;
  ASSERT_TRUE(service.start({"slow=200"}));
  auto transport = makePipeTransport(service.settings());
  std::vector<std::future<bool>> runs;
  const auto started = std::chrono::steady_clock::now();
  for (int i = 0; i < 4; ++i) {
    // The async policy forces a thread for each run; a deferred task would start only at get() and
    // make the runs sequential. Reply and error are local to each task, so just the transport is
    // shared.
    runs.push_back(std::async(std::launch::async, [&] {
      std::string reply;
      std::string error;
      return transport->exchange(kStatus, reply, error);
    }));
  }
  for (auto& run : runs) {
    EXPECT_TRUE(run.get());
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, 700ms);
  EXPECT_EQ(service.requests().size(), 4u);
}

TEST(PipeTransport, RefusesAServerOfAnotherUserBeforeWriting) {
  // Running a server under another account takes privileges that an ordinary test run lacks, hence
  // a skip rather than a failure.
  if (!testing::foreignServersPossible()) {
    GTEST_SKIP() << "needs root to run the service as another user";
  }
  FakeVpnService service;
  ASSERT_TRUE(service.startForeign());
  auto transport = makePipeTransport(service.settings());
  std::string reply;
  std::string error;
  EXPECT_FALSE(transport->exchange(R"({"cmd":"connect","config":{"password":"secret"}})", reply, error));
  EXPECT_EQ(error, testing::foreignServerRefusal());
  // Nor does the probe take it for the service.
  EXPECT_EQ(transport->probe(), ProbeResult::Failed);
  // Gives the service time to notice the connections; checking for requests at once could pass
  // merely because it had not looked yet.
  for (int i = 0; i < 50 && service.probes() < 1; ++i) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(service.requests().empty()) << "nothing may reach an untrusted server";
}

TEST(PipeTransport, StandInTakesItsFaultsFromTheEnvironmentToo) {
  FakeVpnService service;
  testing::setEnvironment("ZELK_FAKE_VPN_FAULTS", "refuse=from the environment@status,slow=10");
  const bool started = service.start();
  // The variable is cleared before the assertion, since a failing ASSERT leaves the test at once
  // and would pass the faults on to later tests.
  testing::setEnvironment("ZELK_FAKE_VPN_FAULTS", nullptr);
  ASSERT_TRUE(started);
  auto transport = makePipeTransport(service.settings());
  std::string reply;
  std::string error;
  ASSERT_TRUE(transport->exchange(kStatus, reply, error)) << error;
  // The fault's text must come back as an ordinary reply: a refusal by the service is still a
  // successful exchange for the transport.
  EXPECT_EQ(reply, R"({"error":"from the environment","success":false})");
}

TEST(PipeSettings, EnvironmentShortensTheWaitsAndMovesTheSocket) {
  testing::setEnvironment("ZELK_PIPE_TIMEOUT_MS", "250");
  testing::setEnvironment("ZELK_PIPE_DIR", "/tmp/somewhere");
  const auto settings = PipeSettings::fromEnvironment();
  // The settings hold their own values, so the environment can be restored before they are
  // compared.
  testing::setEnvironment("ZELK_PIPE_TIMEOUT_MS", nullptr);
  testing::setEnvironment("ZELK_PIPE_DIR", nullptr);
  EXPECT_EQ(settings.readTimeout, 250ms);
  EXPECT_EQ(settings.writeTimeout, 250ms);
  EXPECT_EQ(settings.socketDirectory, "/tmp/somewhere");
  EXPECT_EQ(settings.pipeName, "\\\\.\\pipe\\VeviDadWinSvc");
  // With the variables gone the default returns, which shows that the environment is read on each
  // call and not cached.
  EXPECT_EQ(PipeSettings::fromEnvironment().readTimeout, 70000ms);
}

// The directory replaces nothing in the last component: it is inserted before it, giving a
// separate pipe for each directory.
TEST(PipeSettings, WindowsNameIsTheServicesUnlessADirectoryNamesANamespace) {
  PipeSettings settings;
  EXPECT_EQ(windowsPipeName(settings), "\\\\.\\pipe\\VeviDadWinSvc");
  settings.socketDirectory = "zelk-fvs-12-3";
  EXPECT_EQ(windowsPipeName(settings), "\\\\.\\pipe\\zelk-fvs-12-3\\VeviDadWinSvc");
}

}  // namespace
}  // namespace zelk::pipe
