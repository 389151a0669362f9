/*
 * Checks the exact JSON that ServicePipeClient writes for its commands and how it reads replies,
 * refusals and transport failures. Request text and pipe faults are tested over a pipe against
 * FakeVpnService, which records the requests it receives, while reply parsing uses
 * ScriptedTransport, which hands one fixed reply to several commands without a pipe. The tables
 * drive the parameterised tests, so a new command, reply shape or fault is mostly a new row. The
 * remaining tests cover requests refused before sending, an absent service, the largest reply and
 * the choice of pipe folder.
 */
#include "plugin/windows/service_pipe_client.h"

#include "plugin/windows/plugin_test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

namespace zelk::plugin {
namespace {

using ::testing::StartsWith;
using zelk::testing::FakeVpnService;

// Gives the fields below distinct values, so that a swapped pair shows up in the expected wire
// text. The fault tests reuse it as a request that is valid in itself.
ServiceConnectRequest fullConnect() {
  ServiceConnectRequest request;
  request.server_ip = "203.0.113.7";
  request.host = "edge.example";
  request.port = 8443;
  // The quote tests JSON escaping: three characters plus a digit here become pw\"1 inside the JSON
  // string.
  request.password = "pw\"1";
  request.obfs_password = "ob";
  request.speed_mbps = 100;
  request.use_tor = true;
  request.server_id = "s1";
  request.session_id = "sess";
  request.access_code = "ZELK-1";
  request.server_country = "Norge";
  request.server_city = "Tromsø";
  request.server_country_code = "NO";
  // Travels in the metadata object under another key, server_latency_ms.
  request.latency_ms = 42;
  return request;
}

// One row: `send` issues a single command and `wire` is the full request text that the service
// must receive for it.
struct WireCase {
  const char* name;
  std::function<void(const ServicePipeClient&)> send;
  const char* wire;
};

class PipeCommandWire : public ::testing::TestWithParam<WireCase> {};

// Only the request matters here. Each `send` drops the command's result, so a row still holds when
// the fake service refuses the command.
TEST_P(PipeCommandWire, WritesTheCompactSortedRequest) {
  FakeVpnService service;
  ASSERT_TRUE(service.start());
  const auto client = testing::clientFor(service);
  GetParam().send(client);
  // Comparing with a one-element vector checks the count as well as the text: a repeated, split or
  // additional request fails too.
  EXPECT_EQ(service.requests(), std::vector<std::string>{GetParam().wire});
}

// Keys are expected in alphabetical order at each level and without spaces. A field added to a
// request therefore has to be placed at its sorted position in these strings.
INSTANTIATE_TEST_SUITE_P(
    Commands, PipeCommandWire,
    ::testing::Values(
        WireCase{"connect",
                 [](const ServicePipeClient& client) {
                   std::string error;
                   (void)client.Connect(fullConnect(), error);
                 },
                 R"({"cmd":"connect","config":{"host":"edge.example","obfs_password":"ob","password":"pw\"1",)"
                 R"("port":8443,"server_ip":"203.0.113.7","speed_mbps":100,"use_tor":true},"metadata":)"
                 R"({"access_code":"ZELK-1","server_city":"Tromsø","server_country":"Norge",)"
                 R"("server_country_code":"NO","server_id":"s1","server_latency_ms":42,"session_id":"sess"}})"},
        WireCase{
            "connectWithoutOptionals",
            [](const ServicePipeClient& client) {
              // Host and port stay unset: the expected config repeats server_ip as the host and
              // carries port 443.
              ServiceConnectRequest request;
              request.server_ip = "198.51.100.1";
              request.password = "pw";
              // An empty obfs_password is left out of the config altogether, while empty metadata
              // texts are still written as "".
              request.obfs_password = "";
              // Zero means no speed_mbps key at all, whereas a latency of zero is still sent as 0.
              request.speed_mbps = 0;
              std::string error;
              (void)client.Connect(request, error);
            },
            R"({"cmd":"connect","config":{"host":"198.51.100.1","password":"pw","port":443,)"
            R"("server_ip":"198.51.100.1","use_tor":false},"metadata":{"access_code":"","server_city":"",)"
            R"("server_country":"","server_country_code":"","server_id":"","server_latency_ms":0,"session_id":""}})"},
        WireCase{"disconnect",
                 [](const ServicePipeClient& client) {
                   std::string error;
                   (void)client.Disconnect(error);
                 },
                 R"({"cmd":"disconnect"})"},
        WireCase{"status",
                 [](const ServicePipeClient& client) {
                   std::string error;
                   (void)client.GetStatus(error);
                 },
                 R"({"cmd":"status"})"},
        WireCase{"setKillSwitch",
                 [](const ServicePipeClient& client) {
                   // The settings are given by position: enabled, allow_lan, allowlist, permitted
                   // apps. Each backslash of the path is doubled once for C++ in this literal and
                   // once for JSON in the raw string, so both look alike although the second
                   // really holds two characters.
                   std::string error;
                   (void)client.SetKillSwitch(
                       {true, false, {"api.example", "*.example", "localhost", "127.0.0.1"}, {"C:\\Zelk\\zelk.exe"}},
                       error);
                 },
                 R"({"cmd":"set_kill_switch","settings":{"allow_lan":false,"allowlist":["api.example",)"
                 R"("*.example","localhost","127.0.0.1"],"enabled":true,"permitted_apps":["C:\\Zelk\\zelk.exe"]}})"},
        WireCase{"setKillSwitchEmpty",
                 [](const ServicePipeClient& client) {
                   // Default settings must be sent in full: enabled false, allow_lan true, and
                   // both lists as [] instead of being dropped.
                   std::string error;
                   (void)client.SetKillSwitch({}, error);
                 },
                 R"({"cmd":"set_kill_switch","settings":{"allow_lan":true,"allowlist":[],"enabled":false,)"
                 R"("permitted_apps":[]}})"},
        WireCase{"getKillSwitchStatus",
                 [](const ServicePipeClient& client) {
                   // Receives the answer only; its value has no part in the request.
                   bool enabled = false;
                   std::string error;
                   (void)client.GetKillSwitchStatus(enabled, error);
                 },
                 R"({"cmd":"get_kill_switch_status"})"},
        WireCase{"startRelayProxy",
                 [](const ServicePipeClient& client) {
                   // The empty fourth value is obfs_password. Unlike the connect request, this one
                   // keeps the key with an empty text.
                   std::string error;
                   // Port 1 is never ours to listen on: the stand-in refuses, the wire is the same.
                   (void)client.StartRelayProxy({"relay.example", 443, "p", "", 1}, error);
                 },
                 R"({"cmd":"start_relay_proxy","config":{"local_port":1,"obfs_password":"","password":"p",)"
                 R"("relay_domain":"relay.example","relay_port":443}})"},
        WireCase{"stopRelayProxy",
                 [](const ServicePipeClient& client) {
                   std::string error;
                   (void)client.StopRelayProxy(error);
                 },
                 R"({"cmd":"stop_relay_proxy"})"},
        WireCase{"isRelayProxyRunning",
                 [](const ServicePipeClient& client) {
                   bool running = true;
                   std::string error;
                   (void)client.IsRelayProxyRunning(running, error);
                 },
                 R"({"cmd":"is_relay_proxy_running"})"}),
    [](const auto& info) { return std::string(info.param.name); });

// Answers every exchange with a fixed reply, or fails it.
class ScriptedTransport final : public pipe::PipeTransport {
 public:
  // Passing nullopt makes each exchange fail; an empty string is a successful exchange with an
  // empty reply. The two lead to different results in the table.
  explicit ScriptedTransport(std::optional<std::string> reply) : _reply(std::move(reply)) {}
  // Ignores the request, so one instance can serve the different commands of a test in turn. A
  // failed exchange sets `error` and leaves `reply` as it was.
  bool exchange(const std::string&, std::string& reply, std::string& error) override {
    if (!_reply) {
      error = "VPN service not running";
      return false;
    }
    reply = *_reply;
    return true;
  }
  // Reports a running service even when the exchange is scripted to fail, so the two answers are
  // independent.
  pipe::ProbeResult probe() override { return pipe::ProbeResult::Running; }

 private:
  std::optional<std::string> _reply;
};

// One service reply and what five commands must make of it. The commands differ on purpose in how
// they treat the same reply, so a change to shared parsing has to be checked against each column.
struct ReplyCase {
  const char* name;
  std::optional<std::string> reply;  // nullopt: the exchange fails
  // Connect: result and error text ("<invalid>" for any "Invalid response: ...").
  bool connectOk;
  const char* connectError;
  // GetStatus has no separate result: "error" stands for a failed exchange, and "disconnected" for
  // a reply without a usable status, even a malformed one.
  const char* status;
  // GetKillSwitchStatus with `enabled` preset to a marker: result and the value it left.
  bool killStatusOk;
  // True means the caller's value was left alone, since the test presets it to true; just the
  // fullData row turns it to false.
  bool enabledAfter;
  // SetKillSwitch with the error preset to "kept": result and the error it left.
  bool setOk;
  // In this table only a failed exchange replaces the preset. A refusal or an unreadable reply
  // returns false and leaves the caller's text.
  const char* setError;
  // Comes from a top-level "running" key, not from inside "data". A missing key is a valid false,
  // but a value of the wrong type makes the call fail.
  bool runningOk;
  // The test presets true, so false here shows that the call wrote its output, even when it
  // failed.
  bool running;
};

class PipeReplyReading : public ::testing::TestWithParam<ReplyCase> {};

// Sends the same reply through five commands of one client. The outputs are preset to values that
// tell "written" from "left untouched".
TEST_P(PipeReplyReading, ReadsWithDefaultsAndStrictTypes) {
  const ReplyCase& c = GetParam();
  const ServicePipeClient client(std::make_shared<ScriptedTransport>(c.reply));

  std::string error;
  EXPECT_EQ(client.Connect({}, error), c.connectOk);
  // The text after the prefix is left open, so the test does not depend on the wording of a parse
  // error.
  if (std::string(c.connectError) == "<invalid>") {
    EXPECT_THAT(error, StartsWith("Invalid response: "));
  } else {
    EXPECT_EQ(error, c.connectError);
  }

  // Shared by the calls whose error text is not checked in this test.
  std::string scratch;
  EXPECT_EQ(client.GetStatus(scratch), c.status);

  // A marker that no reading in the table produces, so "untouched" is visible.
  bool enabled = true;
  EXPECT_EQ(client.GetKillSwitchStatus(enabled, scratch), c.killStatusOk);
  EXPECT_EQ(enabled, c.enabledAfter);

  // A non-empty preset shows whether the call wrote, cleared or ignored the error text.
  std::string setError = "kept";
  EXPECT_EQ(client.SetKillSwitch({}, setError), c.setOk);
  EXPECT_EQ(setError, c.setError);

  bool running = true;
  EXPECT_EQ(client.IsRelayProxyRunning(running, scratch), c.runningOk);
  EXPECT_EQ(running, c.running);
}

// Types are strict: "success":"yes" is not taken as true, so Connect reports an invalid response
// and the other commands fall back. In runningAsText the success flag is sound, so Connect and
// SetKillSwitch succeed and only IsRelayProxyRunning fails. A null "data" reads like an absent
// one: the status is "disconnected" and GetKillSwitchStatus fails. In refusedWithText Connect
// passes on "x", while SetKillSwitch keeps the caller's text.
INSTANTIATE_TEST_SUITE_P(
    Replies, PipeReplyReading,
    ::testing::Values(
        ReplyCase{"exchangeFailed", std::nullopt, false, "VPN service not running", "error", false, true, false,
                  "VPN service not running", false, false},
        ReplyCase{"empty", "", false, "<invalid>", "disconnected", false, true, false, "kept", false, false},
        ReplyCase{"array", "[]", false, "<invalid>", "disconnected", false, true, false, "kept", false, false},
        ReplyCase{"successOnly", R"({"success":true})", true, "", "disconnected", false, true, true, "kept", true,
                  false},
        ReplyCase{"successAsText", R"({"success":"yes"})", false, "<invalid>", "disconnected", false, true, false,
                  "kept", false, false},
        ReplyCase{"refusedWithText", R"({"success":false,"error":"x"})", false, "x", "disconnected", false, true, false,
                  "kept", false, false},
        ReplyCase{"refusedBare", R"({"success":false})", false, "Unknown error", "disconnected", false, true, false,
                  "kept", false, false},
        ReplyCase{"dataNull", R"({"success":true,"data":null})", true, "", "disconnected", false, true, true, "kept",
                  true, false},
        ReplyCase{"fullData", R"({"success":true,"data":{"status":"connected","enabled":false},"running":true})", true,
                  "", "connected", true, false, true, "kept", true, true},
        ReplyCase{"runningAsText", R"({"success":true,"running":"yes"})", true, "", "disconnected", false, true, true,
                  "kept", false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// JSON text has to be UTF-8, so a request that cannot be encoded must come back as an error with
// nothing sent.
TEST(ServicePipeClient, RequestThatIsNotUtf8IsRefusedBeforeTheWire) {
  FakeVpnService service;
  ASSERT_TRUE(service.start());
  const auto client = testing::clientFor(service);
  ServiceConnectRequest request;
  request.server_ip = "203.0.113.7";
  // The bytes FF and FE never occur in valid UTF-8.
  request.password = "\xff\xfe";
  std::string error;
  EXPECT_FALSE(client.Connect(request, error));
  EXPECT_THAT(error, StartsWith("Invalid request: "));
  std::string setError;
  // C3 opens a two-byte sequence, but the string ends there. Here the bad text sits inside a list,
  // so nested values are covered as well.
  EXPECT_FALSE(client.SetKillSwitch({true, true, {"bad\xc3"}, {}}, setError));
  EXPECT_THAT(setError, StartsWith("Invalid request: "));
  // The service was started and reachable, so an empty record means that the client sent nothing.
  EXPECT_TRUE(service.requests().empty());
}

// The stand-in answers at once unless it is told to be slow: the client's read wait is then
// only a bound, long enough for a loaded machine, except where running out is the case.
constexpr std::chrono::milliseconds kAnswerWait{10000};

// One row: how the fake service misbehaves and the error text Connect must then return.
struct ServiceFaultCase {
  const char* name;
  // Handed to the fake service at start. An entry may carry a value after "=" and a command after
  // "@".
  std::vector<std::string> faults;
  const char* connectError;  // "<invalid>" for any "Invalid response: ..."
  std::chrono::milliseconds readWait = kAnswerWait;
};

class PipeClientAgainstFaults : public ::testing::TestWithParam<ServiceFaultCase> {};

// Connect must fail in each row; the rows differ in where the text comes from: the service's own
// reason, the client's default for a bare refusal, or the transport.
TEST_P(PipeClientAgainstFaults, ConnectCarriesTheServicesOrTheTransportsText) {
  FakeVpnService service;
  ASSERT_TRUE(service.start(GetParam().faults));
  const auto client = testing::clientFor(service, GetParam().readWait);
  std::string error;
  EXPECT_FALSE(client.Connect(fullConnect(), error));
  if (std::string(GetParam().connectError) == "<invalid>") {
    EXPECT_THAT(error, StartsWith("Invalid response: "));
  } else {
    EXPECT_EQ(error, GetParam().connectError);
  }
}

// In "refused" the part between "=" and "@" comes back unchanged as "Server full". In "slow" the
// client waits 300 ms for an answer delayed by 3000 ms, so the timeout is reached with a wide
// margin.
INSTANTIATE_TEST_SUITE_P(
    Faults, PipeClientAgainstFaults,
    ::testing::Values(ServiceFaultCase{"refused", {"refuse=Server full@connect"}, "Server full"},
                      ServiceFaultCase{"refusedBare", {"refuse@connect"}, "Unknown error"},
                      ServiceFaultCase{"malformed", {"malformed"}, "<invalid>"},
                      ServiceFaultCase{"closed", {"slow=50", "close"}, "IPC read failed (error 109)"},
                      ServiceFaultCase{"oversized", {"slow=50", "oversize"}, "IPC read failed (error 234)"},
                      ServiceFaultCase{"slow",
                                       {"slow=3000"},
                                       "IPC read timeout - service may be unresponsive",
                                       std::chrono::milliseconds(300)},
                      ServiceFaultCase{"busy", {"busy"}, "VPN service busy"}),
    [](const auto& info) { return std::string(info.param.name); });

// With no pipe to open, commands must report the absent service in their own way instead of
// hanging or crashing.
TEST(ServicePipeClient, AbsentServiceFailsEveryCommandAtOnce) {
  FakeVpnService service;  // never started
  const auto client = testing::clientFor(service);
  std::string error;
  EXPECT_FALSE(client.Connect(fullConnect(), error));
  EXPECT_EQ(error, "VPN service not running");
  std::string scratch;
  // GetStatus reports the failure twice: "error" as the status and the transport's reason in the
  // output text.
  EXPECT_EQ(client.GetStatus(scratch), "error");
  EXPECT_EQ(scratch, "VPN service not running");
  EXPECT_FALSE(client.IsServiceRunning());
}

// The counterpart of the "oversized" row: a reply right at the size limit must still be accepted.
TEST(ServicePipeClient, ExactlyTheLargestReplyIsReadWhole) {
  FakeVpnService service;
  ASSERT_TRUE(service.start({"exact@status"}));
  const auto client = testing::clientFor(service);
  std::string error;
  // Getting a status with no error shows that the reply was also parsed, not merely received.
  EXPECT_EQ(client.GetStatus(error), "disconnected");
  EXPECT_EQ(error, "");
}

// The process's client reads the pipe folder where it is used, not once: a later
// ZELK_PIPE_DIR (a test repeated in one process, a second stand-in) is followed.
TEST(ServicePipeClient, DefaultClientFollowsThePipeFolderAtEachUse) {
  FakeVpnService first;
  FakeVpnService second;
  ASSERT_TRUE(first.start());
  ASSERT_TRUE(second.start());
  // Going back to the first service shows that neither the first folder nor the latest one is
  // kept.
  for (FakeVpnService* service : {&first, &second, &first}) {
    zelk::testing::setEnvironment("ZELK_PIPE_DIR", service->directory().c_str());
    // The first service is visited twice, so the count is compared with its earlier value: it goes
    // from 0 to 1, and from 1 to 2 on the last pass.
    const auto before = service->requests().size();
    std::string error;
    EXPECT_EQ(ServicePipeClient::Default().GetStatus(error), "disconnected") << error;
    // The stand-in may journal a request just after it replies.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Ends as soon as the record grows. If it never does, the deadline ends the loop and the check
    // below fails.
    while (service->requests().size() == before && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Exactly one more request proves that this service answered, since both would reply
    // "disconnected".
    EXPECT_EQ(service->requests().size(), before + 1);
  }
  // The environment belongs to the whole process, so this folder must not stay set for later
  // tests.
  zelk::testing::setEnvironment("ZELK_PIPE_DIR", nullptr);
}

}  // namespace
}  // namespace zelk::plugin
