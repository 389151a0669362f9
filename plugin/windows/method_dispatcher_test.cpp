/*
 * Drives the dispatcher through HandleMethodCall against a fake VPN service and checks the
 * answers, the commands that reached the service and the state of the two operation flags. Each
 * call carries a reply that writes into a shared answer box, because the answer may come later
 * from the command lane or a worker thread. A test therefore waits on the box first and reads the
 * service's journal and the flags afterwards. Faults given to the service slow down, refuse or
 * garble single commands, which holds an operation open long enough to observe ordering and
 * refusals. Tests that need another path, server or transport build the pipe client, runtime,
 * relay manager and dispatcher by hand, in that order.
 */
#include "plugin/windows/method_dispatcher.h"

#include "plugin/windows/plugin_test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <mutex>
#include <thread>
#include <vector>

namespace zelk::plugin {
namespace {

using channels::EncodableList;
using channels::EncodableMap;
using channels::EncodableValue;
using nlohmann::json;
using testing::Answer;
using zelk::testing::FakeVpnService;
using zelk::testing::freeLocalPort;
using namespace std::chrono_literals;

// The path the fixture's callback returns; the kill-switch cases expect it as the one entry of
// "permitted_apps".
constexpr const char* kExecutable = "C:\\Zelk\\zelk_vpn_mobile.exe";
// Not a fault the service knows: the fixture reads it as "do not start the service", and only when
// it is the sole entry of the list.
constexpr const char* kAbsent = "<absent>";

// The smallest configuration that connects: a non-empty password and a host. Tests add to it or
// overwrite its keys.
EncodableMap goodConfig() { return EncodableMap{{"h2_password", "pw"}, {"host", "198.51.100.1"}}; }

// Wraps the configuration under the "config" key; a map without that key is refused with "missing
// config".
EncodableValue connectArgs(EncodableMap config) { return EncodableMap{{"config", std::move(config)}}; }

// A runtime, relay manager and dispatcher on one stand-in service.
class DispatcherFixture {
 public:
  // The members are built before this body runs, so the pipe client, runtime and dispatcher exist
  // before the service starts. An empty starter leaves the dispatcher to its own way of starting
  // threads.
  explicit DispatcherFixture(std::vector<std::string> faults, MethodDispatcher::ThreadStarter starter = {})
      : dispatcher(
            runtime, relay, pipe, [] { return std::string(kExecutable); }, std::move(starter)) {
    // The marker counts only on its own; next to another entry it would be passed to the service
    // like a fault.
    const bool absent = faults.size() == 1 && faults[0] == kAbsent;
    if (!absent) {
      // Assigned only when a start is attempted. With kAbsent it keeps its initial true, so
      // ASSERT_TRUE(started) also passes for the cases that want no service.
      started = service.start(faults);
      std::string error;
      (void)runtime.Init("/opt/zelk", error);
      // Emptied after Init, so that the journal holds just what the test's own calls send and can
      // be compared as an exact list.
      service.clearJournal();
    }
  }

  // Does not wait. The box is shared because the dispatcher takes ownership of the reply and may
  // answer it from another thread after this returns; the test keeps its own hold on the box.
  std::shared_ptr<testing::AnswerBox> send(const std::string& method, const EncodableValue& args = {}) {
    auto box = std::make_shared<testing::AnswerBox>();
    dispatcher.HandleMethodCall(method, args, std::make_unique<testing::RecordingReply>(box));
    return box;
  }

  // Blocks until the answer is there. If the wait ends without one, a recognisable error takes its
  // place, so the comparison in the test fails with a readable message and no empty optional is
  // dereferenced.
  Answer call(const std::string& method, const EncodableValue& args = {}) {
    auto answer = send(method, args)->wait();
    return answer ? *answer : Answer::error("<no answer>", "");
  }

  // The command names in the order the service received them. A request without "cmd" shows up as
  // an empty string and so still breaks an exact comparison.
  [[nodiscard]] std::vector<std::string> commands() const {
    std::vector<std::string> names;
    for (const auto& request : service.requests()) {
      names.push_back(json::parse(request).value("cmd", ""));
    }
    return names;
  }

  // Needs at least one request in the journal, since back() on an empty list is undefined; callers
  // first assert that a command succeeded.
  [[nodiscard]] json lastRequest() const { return json::parse(service.requests().back()); }

  // The order of these members matters: each one uses those above it. Destruction runs in reverse,
  // so the dispatcher, which keeps references to the runtime, relay manager and pipe client, goes
  // first.
  FakeVpnService service;
  bool started = true;
  ServicePipeClient pipe = testing::clientFor(service, 1000ms);
  VpnRuntime runtime{pipe};
  RelayProxyManager relay{pipe, RelayWaitSettings{5, Duration(20), Duration(20)}};
  MethodDispatcher dispatcher;
};

// One row of the method table: the call, the state of the service, and what must come out of both.
struct MethodCase {
  // Becomes the suffix of the test's name, so it must be unique in the table and made of letters,
  // digits or underscores, as GoogleTest demands.
  const char* name;
  const char* method;
  EncodableValue args;
  std::vector<std::string> faults;
  Answer expected;
  // The exact journal after the call. An empty list is a check too: nothing may have been sent.
  std::vector<std::string> commands;
};

class EveryMethod : public ::testing::TestWithParam<MethodCase> {};

// Waits for the answer before it looks at the journal and the flags. The flags are read straight
// after the answer, so a worker has to clear its flag before it replies; clearing it afterwards
// would make this test fail now and then.
TEST_P(EveryMethod, AnswersAsSpecifiedAndSendsOnlyItsCommands) {
  const MethodCase& c = GetParam();
  DispatcherFixture fixture(c.faults);
  ASSERT_TRUE(fixture.started);
  EXPECT_EQ(fixture.call(c.method, c.args), c.expected);
  EXPECT_EQ(fixture.commands(), c.commands);
  EXPECT_FALSE(fixture.dispatcher.vpnOperationInProgress());
  EXPECT_FALSE(fixture.dispatcher.relayOperationInProgress());
}

// Chosen once and shared by both relay start cases. It stands above the table in the same file, so
// it has its value before the table is built.
const int kRelayPort = freeLocalPort();

// An args of {} is a null value and not a map, whereas EncodableMap{} is an empty map: connect
// answers the first with "connect requires map" and the second with "missing config". An idle
// disconnect sends no command, but disconnectWithoutBlockMode still sends set_kill_switch. With
// the service absent, connect and the kill-switch setters report an error, while the status
// queries succeed with a fallback value. A relay that never listens is stopped again, hence its
// second command.
INSTANTIATE_TEST_SUITE_P(
    Methods, EveryMethod,
    ::testing::Values(
        MethodCase{"requestPermission", "requestPermission", {}, {}, Answer::success(true), {}},
        MethodCase{"connectNull", "connect", {}, {}, Answer::error("INVALID_ARGS", "connect requires map"), {}},
        MethodCase{
            "connectNoConfig", "connect", EncodableMap{}, {}, Answer::error("INVALID_ARGS", "missing config"), {}},
        MethodCase{"connectConfigNotMap",
                   "connect",
                   EncodableMap{{"config", "x"}},
                   {},
                   Answer::error("INVALID_ARGS", "missing config"),
                   {}},
        MethodCase{"connectPasswordBeforeHost",
                   "connect",
                   connectArgs({{"h2_password", ""}, {"host", ""}}),
                   {},
                   Answer::error("UNSUPPORTED", "Only Hysteria2 connections are supported"),
                   {}},
        MethodCase{"connectPasswordNotText",
                   "connect",
                   connectArgs({{"h2_password", 7}, {"host", "h"}}),
                   {},
                   Answer::error("UNSUPPORTED", "Only Hysteria2 connections are supported"),
                   {}},
        MethodCase{"connectNoHost",
                   "connect",
                   connectArgs({{"h2_password", "pw"}}),
                   {},
                   Answer::error("INVALID_ARGS", "host required"),
                   {}},
        MethodCase{"connect", "connect", connectArgs(goodConfig()), {}, Answer::success(true), {"connect"}},
        MethodCase{"connectRefused",
                   "connect",
                   connectArgs(goodConfig()),
                   {"refuse=No capacity@connect"},
                   Answer::error("CONNECT_FAILED", "No capacity"),
                   {"connect"}},
        MethodCase{"connectServiceGone",
                   "connect",
                   connectArgs(goodConfig()),
                   {kAbsent},
                   Answer::error("CONNECT_FAILED",
                                 "VPN service not running. Please restart the application or check if VeviDAD "
                                 "Service is installed."),
                   {}},
        MethodCase{"disconnectIdle", "disconnect", {}, {}, Answer::success({}), {}},
        MethodCase{
            "getStatus", "getStatus", {}, {}, Answer::success(EncodableMap{{"status", "disconnected"}}), {"status"}},
        MethodCase{
            "getStatusAbsent", "getStatus", {}, {kAbsent}, Answer::success(EncodableMap{{"status", "error"}}), {}},
        MethodCase{"getStatusUnreadable",
                   "getStatus",
                   {},
                   {"array"},
                   Answer::success(EncodableMap{{"status", "disconnected"}}),
                   {"status"}},
        MethodCase{"getActiveConnectionInfoIdle", "getActiveConnectionInfo", {}, {}, Answer::success({}), {}},
        MethodCase{"stopBlockMode", "stopBlockMode", {}, {}, Answer::success(true), {"set_kill_switch"}},
        MethodCase{"stopBlockModeAbsent",
                   "stopBlockMode",
                   {},
                   {kAbsent},
                   Answer::error("KILL_SWITCH_FAILED", "VPN service not running"),
                   {}},
        MethodCase{"stopBlockModeRefused",
                   "stopBlockMode",
                   {},
                   {"refuse@set_kill_switch"},
                   Answer::error("KILL_SWITCH_FAILED", ""),
                   {"set_kill_switch"}},
        MethodCase{"disconnectWithoutBlockMode",
                   "disconnectWithoutBlockMode",
                   {},
                   {},
                   Answer::success({}),
                   {"set_kill_switch"}},
        MethodCase{
            "disconnectWithoutBlockModeAbsent", "disconnectWithoutBlockMode", {}, {kAbsent}, Answer::success({}), {}},
        MethodCase{"setKillSwitchNull",
                   "setKillSwitch",
                   {},
                   {},
                   Answer::error("INVALID_ARGS", "setKillSwitch requires map"),
                   {}},
        MethodCase{"setKillSwitch",
                   "setKillSwitch",
                   EncodableMap{{"enabled", true}},
                   {},
                   Answer::success(true),
                   {"set_kill_switch"}},
        MethodCase{"setKillSwitchAbsent",
                   "setKillSwitch",
                   EncodableMap{},
                   {kAbsent},
                   Answer::error("KILL_SWITCH_FAILED", "VPN service not running"),
                   {}},
        MethodCase{"setKillSwitchRefused",
                   "setKillSwitch",
                   EncodableMap{},
                   {"refuse=nope@set_kill_switch"},
                   Answer::error("KILL_SWITCH_FAILED", ""),
                   {"set_kill_switch"}},
        MethodCase{
            "getKillSwitchStatus", "getKillSwitchStatus", {}, {}, Answer::success(false), {"get_kill_switch_status"}},
        MethodCase{"getKillSwitchStatusAbsent", "getKillSwitchStatus", {}, {kAbsent}, Answer::success(false), {}},
        MethodCase{"startRelayProxyNull",
                   "startRelayProxy",
                   {},
                   {},
                   Answer::error("INVALID_ARGS", "startRelayProxy requires map"),
                   {}},
        MethodCase{"startRelayProxy",
                   "startRelayProxy",
                   EncodableMap{{"localPort", kRelayPort}},
                   {},
                   Answer::success(EncodableMap{{"success", true}}),
                   {"start_relay_proxy"}},
        MethodCase{
            "startRelayProxyNeverListens",
            "startRelayProxy",
            EncodableMap{{"localPort", kRelayPort}},
            {"no-relay-listen"},
            Answer::success(EncodableMap{{"success", false}, {"error", "Timeout waiting for relay proxy to start"}}),
            {"start_relay_proxy", "stop_relay_proxy"}},
        MethodCase{"stopRelayProxyIdle", "stopRelayProxy", {}, {}, Answer::success(true), {}},
        MethodCase{
            "isRelayProxyRunning", "isRelayProxyRunning", {}, {}, Answer::success(false), {"is_relay_proxy_running"}},
        MethodCase{"isRelayProxyRunningAbsent", "isRelayProxyRunning", {}, {kAbsent}, Answer::success(false), {}},
        MethodCase{"checkServiceStatus",
                   "checkServiceStatus",
                   {},
                   {},
                   Answer::success(EncodableMap{
                       {"running", true}, {"installed", true}, {"status_code", "RUNNING"}, {"message", ""}}),
                   {}},
        MethodCase{"checkServiceStatusAbsent",
                   "checkServiceStatus",
                   {},
                   {kAbsent},
                   Answer::success(EncodableMap{{"running", false},
                                                {"installed", false},
                                                {"status_code", "NOT_RUNNING"},
                                                {"message", "VPN service not running"}}),
                   {}},
        MethodCase{
            "checkServiceStatusBusy",
            "checkServiceStatus",
            {},
            {"busy"},
            Answer::success(EncodableMap{
                {"running", true}, {"installed", true}, {"status_code", "BUSY"}, {"message", "VPN service busy"}}),
            {}},
        MethodCase{"namesCompareExactly", "Connect", connectArgs(goodConfig()), {}, Answer::notImplemented(), {}},
        MethodCase{"unknown", "reboot", {}, {}, Answer::notImplemented(), {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A change to goodConfig() and the configuration the service should receive for it.
struct ConnectArgsCase {
  const char* name;
  // Laid over goodConfig(), so a key that is already there is replaced.
  EncodableMap extra;
  int port;
  const char* password;
  json optional;  // "obfs_password" / "speed_mbps" when sent
};

class ConnectArguments : public ::testing::TestWithParam<ConnectArgsCase> {};

// Looks at the request that reached the service, not at the answer, because a wrongly translated
// configuration would still connect.
TEST_P(ConnectArguments, BecomeTheServicesConfiguration) {
  DispatcherFixture fixture({});
  auto config = goodConfig();
  for (const auto& [key, value] : GetParam().extra) {
    config[key] = value;
  }
  // Has to be an ASSERT: without a completed connect there might be no request for lastRequest()
  // to read.
  ASSERT_EQ(fixture.call("connect", connectArgs(config)), Answer::success(true));
  const json sent = fixture.lastRequest()["config"];
  EXPECT_EQ(sent["port"], GetParam().port);
  EXPECT_EQ(sent["password"], GetParam().password);
  // A missing key reads as null on both sides, so an optional value sent without being expected
  // fails too. With a speed of -1 the expected side is null, and sending "speed_mbps": -1 would
  // not match.
  EXPECT_EQ(sent.value("obfs_password", json()), GetParam().optional.value("obfs_password", json()));
  EXPECT_EQ(sent.value("speed_mbps", json()), GetParam().optional.value("speed_mbps", json()));
}

// 0x100000000 + 8443 is 4294975739; its low 32 bits are 8443, the port expected. A port given as
// text is not converted and falls back to 443. With use_tor the port comes from the
// "hysteria2_tor" map or is 8443, so an h2_port of 9000 has no effect. An empty password in that
// map falls back to h2_password, giving "pw". Without use_tor the map is ignored, and a negative
// speed is left out.
INSTANTIATE_TEST_SUITE_P(
    Config, ConnectArguments,
    ::testing::Values(
        ConnectArgsCase{"defaults", {}, 443, "pw", json::object()},
        ConnectArgsCase{"port64Bit", {{"h2_port", std::int64_t{0x100000000LL + 8443}}}, 8443, "pw", json::object()},
        ConnectArgsCase{"portAsText", {{"h2_port", "8443"}}, 443, "pw", json::object()},
        ConnectArgsCase{"obfsAndSpeed",
                        {{"obfs_password", "ob"}, {"h2_speed_mbps", 50}},
                        443,
                        "pw",
                        {{"obfs_password", "ob"}, {"speed_mbps", 50}}},
        ConnectArgsCase{"negativeSpeed", {{"h2_speed_mbps", -1}}, 443, "pw", json::object()},
        ConnectArgsCase{"torWithoutMap", {{"use_tor", true}, {"h2_port", 9000}}, 8443, "pw", json::object()},
        ConnectArgsCase{"torMapEmptyPassword",
                        {{"use_tor", true}, {"hysteria2_tor", EncodableMap{{"password", ""}, {"port", 9443}}}},
                        9443,
                        "pw",
                        json::object()},
        ConnectArgsCase{"torMapPassword",
                        {{"use_tor", true}, {"hysteria2_tor", EncodableMap{{"password", "torpw"}}}},
                        8443,
                        "torpw",
                        json::object()},
        ConnectArgsCase{"torMapIgnoredWithoutTor",
                        {{"hysteria2_tor", EncodableMap{{"password", "torpw"}, {"port", 1}}}},
                        443,
                        "pw",
                        json::object()}),
    [](const auto& info) { return std::string(info.param.name); });

// The snapshot is put together from the connect call's configuration, so every descriptive field
// set here must come back under the same key, next to the values the runtime adds itself.
TEST(MethodDispatcher, ActiveConnectionInfoCarriesTheSnapshot) {
  DispatcherFixture fixture({});
  auto config = goodConfig();
  config[EncodableValue("server_id")] = "s1";
  config[EncodableValue("session_id")] = "sess";
  config[EncodableValue("access_code")] = "ZELK-1";
  config[EncodableValue("server_country")] = "Norge";
  config[EncodableValue("server_city")] = "Oslo";
  config[EncodableValue("server_country_code")] = "NO";
  config[EncodableValue("server_latency_ms")] = 31;
  config[EncodableValue("use_tor")] = true;
  ASSERT_EQ(fixture.call("connect", connectArgs(config)), Answer::success(true));

  const Answer info = fixture.call("getActiveConnectionInfo");
  // Checked before the value is read as a map, since an error answer would carry none.
  ASSERT_EQ(info.kind, Answer::Kind::Success);
  EncodableMap expected{
      {"server_id", "s1"},
      {"session_id", "sess"},
      {"access_code", "ZELK-1"},
      {"assigned_ip", ""},
      {"server_country", "Norge"},
      {"server_city", "Oslo"},
      {"server_country_code", "NO"},
      {"server_ip", "198.51.100.1"},
      {"protocol", "hysteria2"},
      {"status", "connected"},
      {"use_tor", true},
      {"server_latency_ms", 31},
      {"bytes_rx", std::int64_t{0}},
      {"bytes_tx", std::int64_t{0}},
  };
  auto actual = info.value.get<EncodableMap>();
  // The connection time differs from run to run, so it is checked for its type and a lower bound,
  // then taken out of the map.
  ASSERT_TRUE(actual.at(EncodableValue("connected_at")).is<std::int64_t>());
  EXPECT_GT(actual.at(EncodableValue("connected_at")).get<std::int64_t>(), 1700000000);
  actual.erase(EncodableValue("connected_at"));
  // Compares the whole map, so a field that is missing or added fails as well as a wrong value.
  EXPECT_EQ(actual, expected);

  // Still the connect request: this relies on getActiveConnectionInfo being answered without a
  // command. The access code travels under "metadata", apart from "config".
  const json sent = fixture.lastRequest();
  EXPECT_EQ(sent["metadata"]["access_code"], "ZELK-1");
  EXPECT_EQ(sent["config"]["use_tor"], true);
}

// After a refused connect the runtime is not idle: it keeps a snapshot with the status "error" and
// the details of the attempt until a disconnect clears it.
TEST(MethodDispatcher, FailedConnectLeavesAnErrorSnapshotAndADisconnectEndsIt) {
  DispatcherFixture fixture({"refuse=No capacity@connect"});
  auto config = goodConfig();
  config[EncodableValue("server_id")] = "s9";
  ASSERT_EQ(fixture.call("connect", connectArgs(config)).code, "CONNECT_FAILED");
  const Answer info = fixture.call("getActiveConnectionInfo");
  ASSERT_EQ(info.kind, Answer::Kind::Success);
  EXPECT_EQ(info.value.get<EncodableMap>().at(EncodableValue("status")), EncodableValue("error"));
  EXPECT_EQ(info.value.get<EncodableMap>().at(EncodableValue("server_id")), EncodableValue("s9"));

  EXPECT_EQ(fixture.call("disconnect"), Answer::success({}));
  // The disconnect reaches the service although the connect was refused. A runtime that never
  // tried to connect sends nothing, as the disconnectIdle case shows.
  EXPECT_EQ(fixture.commands(), (std::vector<std::string>{"connect", "disconnect"}));
  // A null success value means there is no snapshot any more.
  EXPECT_EQ(fixture.call("getActiveConnectionInfo"), Answer::success({}));
}

// Covers two ways a disconnect stays unconfirmed: the service answers with a refusal, or it is
// gone. Both give the same error code with different texts.
TEST(MethodDispatcher, DisconnectThatTheServiceDoesNotConfirmIsReported) {
  DispatcherFixture fixture({"refuse@disconnect"});
  ASSERT_EQ(fixture.call("connect", connectArgs(goodConfig())), Answer::success(true));
  EXPECT_EQ(fixture.call("disconnect"),
            Answer::error("DISCONNECT_EXCEPTION", "VPN service did not confirm the disconnect"));
  EXPECT_EQ(fixture.call("getActiveConnectionInfo"), Answer::success({})) << "the runtime still ends disconnected";

  // The failed disconnect has already left the runtime disconnected, and an idle disconnect
  // succeeds without asking the service. A new connection is needed before the second failure can
  // show.
  ASSERT_EQ(fixture.call("connect", connectArgs(goodConfig())), Answer::success(true));
  fixture.service.stop();
  EXPECT_EQ(fixture.call("disconnect"), Answer::error("DISCONNECT_EXCEPTION", "VPN service not running"));
}

// The arguments of setKillSwitch and the complete "settings" record they must turn into.
struct KillSwitchArgsCase {
  const char* name;
  EncodableMap args;
  json settings;
};

class KillSwitchArguments : public ::testing::TestWithParam<KillSwitchArgsCase> {};

// Compares the full record, so defaults and the program path, which does not come from the
// arguments, are checked in each case.
TEST_P(KillSwitchArguments, BecomeTheSettingsRecord) {
  DispatcherFixture fixture({});
  ASSERT_EQ(fixture.call("setKillSwitch", GetParam().args), Answer::success(true));
  EXPECT_EQ(fixture.lastRequest()["settings"], GetParam().settings);
}

// A value of the wrong type counts as missing: "yes" for enabled gives false, and 1 for allow_lan
// gives the default true. Reading the domains ends at the first entry that is not text, so
// "a.example", "b.example", 3, "c.example" yields just the first two. An empty list is written
// json::array(), because {} would be a JSON null and would not compare equal.
INSTANTIATE_TEST_SUITE_P(
    Args, KillSwitchArguments,
    ::testing::Values(
        KillSwitchArgsCase{
            "defaults",
            {},
            {{"enabled", false}, {"allow_lan", true}, {"allowlist", json::array()}, {"permitted_apps", {kExecutable}}}},
        KillSwitchArgsCase{"fromTheApplication",
                           {{"enabled", true},
                            {"allowlist", EncodableMap{{"domains", EncodableList{"api.example", "*.example",
                                                                                 "localhost", "127.0.0.1"}}}}},
                           {{"enabled", true},
                            {"allow_lan", true},
                            {"allowlist", {"api.example", "*.example", "localhost", "127.0.0.1"}},
                            {"permitted_apps", {kExecutable}}}},
        KillSwitchArgsCase{
            "allowlistNotAMap",
            {{"enabled", true}, {"allow_lan", false}, {"allowlist", EncodableList{"a.example"}}},
            {{"enabled", true}, {"allow_lan", false}, {"allowlist", json::array()}, {"permitted_apps", {kExecutable}}}},
        KillSwitchArgsCase{
            "domainsStopAtANumber",
            {{"allowlist", EncodableMap{{"domains", EncodableList{"a.example", "b.example", 3, "c.example"}}}}},
            {{"enabled", false},
             {"allow_lan", true},
             {"allowlist", {"a.example", "b.example"}},
             {"permitted_apps", {kExecutable}}}},
        KillSwitchArgsCase{"enabledNotABool",
                           {{"enabled", "yes"}, {"allow_lan", 1}},
                           {{"enabled", false},
                            {"allow_lan", true},
                            {"allowlist", json::array()},
                            {"permitted_apps", {kExecutable}}}}),
    [](const auto& info) { return std::string(info.param.name); });

// An empty path must give an empty "permitted_apps" list, not a list holding an empty string. The
// fixture always supplies kExecutable, so the objects are built by hand here.
TEST(MethodDispatcher, UnreadableExecutablePathPermitsNoProgram) {
  FakeVpnService service;
  ASSERT_TRUE(service.start());
  auto pipe = testing::clientFor(service);
  VpnRuntime runtime(pipe);
  RelayProxyManager relay(pipe);
  MethodDispatcher dispatcher(runtime, relay, pipe, [] { return std::string(); });
  auto box = std::make_shared<testing::AnswerBox>();
  dispatcher.HandleMethodCall("setKillSwitch", EncodableMap{{"enabled", true}},
                              std::make_unique<testing::RecordingReply>(box));
  EXPECT_EQ(box->wait(), Answer::success(true));
  // Init is not called in this test, so the first request in the journal is the settings command.
  EXPECT_EQ(json::parse(service.requests().at(0))["settings"]["permitted_apps"], json::array());
}

// One short command, with the answer a freshly started service gives to it.
struct SlowCommandCase {
  const char* name;
  const char* method;
  EncodableValue args;
  // The service's name for the command, which differs from the method's. It picks the exchange to
  // slow down and is also the one entry expected in the journal.
  const char* command;
  Answer expected;
};

class SlowService : public ::testing::TestWithParam<SlowCommandCase> {};

// The service takes its time: the call returns at once, and its answer comes from the
// command lane once the service has replied.
TEST_P(SlowService, ShortCommandReturnsAtOnceAndIsAnsweredWhenTheServiceReplies) {
  const SlowCommandCase& c = GetParam();
  DispatcherFixture fixture({std::string("slow=600@") + c.command});
  // Without a running service the answer could come at once, and the check that nothing is
  // answered yet would mean nothing.
  ASSERT_TRUE(fixture.started);
  auto box = fixture.send(c.method, c.args);
  // Holds only while the service is still delaying its reply; the delay must stay well above the
  // time send() takes to return.
  EXPECT_EQ(box->count(), 0) << "answered before the call returned: the caller waited for the service";
  EXPECT_EQ(box->wait(), c.expected);
  // Counted again after the wait, so that an answer given twice is noticed.
  EXPECT_EQ(box->count(), 1);
  EXPECT_EQ(fixture.commands(), std::vector<std::string>{c.command});
}

// Only setKillSwitch reads its arguments; the others get a null value. stopBlockMode uses the same
// service command as setKillSwitch.
INSTANTIATE_TEST_SUITE_P(
    Commands, SlowService,
    ::testing::Values(
        SlowCommandCase{"setKillSwitch", "setKillSwitch", EncodableMap{{"enabled", true}}, "set_kill_switch",
                        Answer::success(true)},
        SlowCommandCase{"stopBlockMode", "stopBlockMode", {}, "set_kill_switch", Answer::success(true)},
        SlowCommandCase{
            "getKillSwitchStatus", "getKillSwitchStatus", {}, "get_kill_switch_status", Answer::success(false)},
        SlowCommandCase{
            "getStatus", "getStatus", {}, "status", Answer::success(EncodableMap{{"status", "disconnected"}})},
        SlowCommandCase{
            "isRelayProxyRunning", "isRelayProxyRunning", {}, "is_relay_proxy_running", Answer::success(false)}),
    [](const auto& info) { return std::string(info.param.name); });

// Notes the order in which the calls of one test were answered.
class OrderedReply final : public MethodReply {
 public:
  // The list and its mutex are shared by all replies of a test, while each reply has its own index
  // and box. Shared ownership keeps them alive for a reply that is answered late.
  OrderedReply(int index, std::shared_ptr<std::vector<int>> order, std::shared_ptr<std::mutex> lock,
               std::shared_ptr<testing::AnswerBox> box)
      : _index(index), _order(std::move(order)), _lock(std::move(lock)), _box(std::move(box)) {}
  void Success(const EncodableValue& value) override { _put(Answer::success(value)); }
  void Error(const std::string& code, const std::string& message) override { _put(Answer::error(code, message)); }
  void NotImplemented() override { _put(Answer::notImplemented()); }

 private:
  // Each of the three kinds of answer passes through here, so a refusal takes its place in the
  // order just like a success.
  void _put(Answer answer) {
    {
      // The index is noted before the box is filled. A test that has waited for a box therefore
      // finds its index in the list; the other way round, the list could be read one entry short.
      std::lock_guard guard(*_lock);
      _order->push_back(_index);
    }
    // Outside the locked block, so the waiting test is not woken while this thread still holds the
    // mutex.
    _box->put(std::move(answer));
  }
  int _index;
  std::shared_ptr<std::vector<int>> _order;
  std::shared_ptr<std::mutex> _lock;
  std::shared_ptr<testing::AnswerBox> _box;
};

// A settings change while a connect runs, then a double click on the toggle: every kill-switch
// call reaches the service and is answered in the order sent, a refused one in its place; the
// calls without a command are answered meanwhile.
TEST(CommandLane, ShortCommandsAreCarriedOutAndAnsweredInTheOrderSent) {
  DispatcherFixture fixture({"slow=300@set_kill_switch", "slow=600@connect"});
  // Runs on its own worker, not on the lane, so it neither holds up the calls below nor appears in
  // their order list.
  auto connecting = fixture.send("connect", connectArgs(goodConfig()));
  // The third call has no valid arguments and sends nothing, yet its error must wait for the two
  // calls ahead of it. The status query comes after three settings, so its answer tells whether it
  // overtook one of them.
  const std::vector<std::pair<const char*, EncodableValue>> calls = {
      {"setKillSwitch", EncodableMap{{"enabled", false}}},
      {"setKillSwitch", EncodableMap{{"enabled", true}}},
      {"setKillSwitch", "not a map"},
      {"setKillSwitch", EncodableMap{{"enabled", false}}},
      {"getKillSwitchStatus", {}},
      {"stopBlockMode", {}},
  };
  auto order = std::make_shared<std::vector<int>>();
  auto lock = std::make_shared<std::mutex>();
  std::vector<std::shared_ptr<testing::AnswerBox>> boxes;
  // All six calls are handed over without waiting in between, so they pile up behind the first
  // slow command.
  for (std::size_t i = 0; i < calls.size(); ++i) {
    boxes.push_back(std::make_shared<testing::AnswerBox>());
    fixture.dispatcher.HandleMethodCall(calls[i].first, calls[i].second,
                                        std::make_unique<OrderedReply>(static_cast<int>(i), order, lock, boxes[i]));
  }
  auto permission = fixture.send("requestPermission");
  // Read right after send() with no wait: the answer has to be given before HandleMethodCall
  // returns.
  EXPECT_EQ(permission->count(), 1) << "a call without a command waits for none";
  // The first command is still held by the slow service, which shows that the permission call was
  // answered ahead of the queue.
  EXPECT_EQ(boxes.front()->count(), 0);

  // The status at index 4 is false because index 3 switched off again. Had it run directly after
  // index 1, which switched on, it would be true.
  const std::vector<Answer> expected = {
      Answer::success(true), Answer::success(true),  Answer::error("INVALID_ARGS", "setKillSwitch requires map"),
      Answer::success(true), Answer::success(false), Answer::success(true)};
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    EXPECT_EQ(boxes[i]->wait(), expected[i]) << "call " << i;
  }
  EXPECT_EQ(connecting->wait(), Answer::success(true));
  {
    // By now every box has been waited for, so all six indices are in the list; the mutex pairs
    // this read with the writes made on other threads.
    std::lock_guard guard(*lock);
    EXPECT_EQ(*order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
  }
  std::vector<json> sent;
  for (const auto& request : fixture.service.requests()) {
    const json parsed = json::parse(request);
    // The journal also holds the connect and the status query, and the place of the connect among
    // the lane's commands is not fixed, so just the settings are compared.
    if (parsed["cmd"] == "set_kill_switch") {
      sent.push_back(parsed["settings"]["enabled"]);
    }
  }
  // From calls 0, 1, 3 and 5: call 2 was refused before anything was sent, and stopBlockMode sends
  // enabled as false.
  EXPECT_EQ(sent, (std::vector<json>{false, true, false, false}));
  EXPECT_THAT(fixture.commands(), ::testing::Contains("get_kill_switch_status"));
}

// The slow connect keeps its slot taken while the other calls are tried. The flag must be set
// before the first HandleMethodCall returns, or the second connect could slip in.
TEST(WorkerThreads, OneVpnAndOneRelayOperationAtATime) {
  DispatcherFixture fixture({"slow=400@connect"});
  auto connecting = fixture.send("connect", connectArgs(goodConfig()));
  EXPECT_EQ(fixture.call("connect", connectArgs(goodConfig())),
            Answer::error("OPERATION_IN_PROGRESS", "Another VPN operation is in progress"));
  EXPECT_EQ(fixture.call("disconnect"), Answer::error("OPERATION_IN_PROGRESS", "Another VPN operation is in progress"));
  EXPECT_EQ(fixture.call("disconnectWithoutBlockMode"),
            Answer::error("OPERATION_IN_PROGRESS", "Another VPN operation is in progress"));
  EXPECT_TRUE(fixture.dispatcher.vpnOperationInProgress()) << "a refusal leaves the running operation's flag";

  // The other group and the unguarded methods are served meanwhile.
  EXPECT_EQ(fixture.call("stopRelayProxy"), Answer::success(true));
  EXPECT_EQ(fixture.call("getKillSwitchStatus"), Answer::success(false));
  EXPECT_EQ(fixture.call("getStatus"), Answer::success(EncodableMap{{"status", "disconnected"}}));

  // The refusals went to their own replies; the first connect still gets its one answer.
  EXPECT_EQ(connecting->wait(), Answer::success(true));
  EXPECT_EQ(connecting->count(), 1);
}

// The flag must be free before the reply goes out. If a worker replied first, the next call could
// arrive in the gap and get OPERATION_IN_PROGRESS; the rounds are repeated to give such a gap a
// chance to show.
TEST(WorkerThreads, RequestSentRightAfterTheReplyIsAccepted) {
  DispatcherFixture fixture({});
  for (int round = 0; round < 20; ++round) {
    ASSERT_EQ(fixture.call("connect", connectArgs(goodConfig())), Answer::success(true)) << round;
    ASSERT_EQ(fixture.call("disconnect"), Answer::success({})) << round;
  }
  // The same port is used in each round, so every start after the first follows directly on a stop
  // for that port.
  const int port = freeLocalPort();
  for (int round = 0; round < 5; ++round) {
    ASSERT_EQ(fixture.call("startRelayProxy", EncodableMap{{"localPort", port}}),
              Answer::success(EncodableMap{{"success", true}}))
        << round;
    ASSERT_EQ(fixture.call("stopRelayProxy"), Answer::success(true)) << round;
  }
}

// Bad arguments are reported as such even while the relay slot is taken, so the caller is not told
// to wait with a call that could never succeed.
TEST(WorkerThreads, MapCheckComesBeforeTheRelayFlag) {
  DispatcherFixture fixture({"slow=300@start_relay_proxy"});
  auto starting = fixture.send("startRelayProxy", EncodableMap{{"localPort", freeLocalPort()}});
  EXPECT_EQ(fixture.call("startRelayProxy", "not a map"),
            Answer::error("INVALID_ARGS", "startRelayProxy requires map"));
  // An empty map passes the map check and so gets as far as the busy flag.
  EXPECT_EQ(fixture.call("startRelayProxy", EncodableMap{}),
            Answer::error("OPERATION_IN_PROGRESS", "Another relay proxy operation is in progress"));
  EXPECT_EQ(fixture.call("stopRelayProxy"),
            Answer::error("OPERATION_IN_PROGRESS", "Another relay proxy operation is in progress"));
  // A connect belongs to the other group and is carried out while the relay start is still
  // running.
  EXPECT_EQ(fixture.call("connect", connectArgs(goodConfig())), Answer::success(true));
  EXPECT_EQ(starting->wait(), Answer::success(EncodableMap{{"success", true}}));
}

TEST(WorkerThreads, ThreadThatCannotStartFreesTheFlag) {
  // This starter drops the body and reports failure, so the operation never runs. The dispatcher
  // itself then has to free the slot and answer, or the call would stay open and the group
  // blocked.
  DispatcherFixture fixture({}, [](std::function<void()>) { return false; });
  EXPECT_EQ(fixture.call("connect", connectArgs(goodConfig())),
            Answer::error("CONNECT_EXCEPTION", "Could not start a worker thread"));
  EXPECT_FALSE(fixture.dispatcher.vpnOperationInProgress());
  // The text is the same for both groups, but the code is that of the method called.
  EXPECT_EQ(fixture.call("stopRelayProxy"), Answer::error("RELAY_STOP_EXCEPTION", "Could not start a worker thread"));
  EXPECT_FALSE(fixture.dispatcher.relayOperationInProgress());
  // The short commands are then carried out on the caller's thread, still answered.
  EXPECT_EQ(fixture.call("setKillSwitch", EncodableMap{{"enabled", true}}), Answer::success(true));
  // A fresh service answers false here, so true proves that the setting before it really reached
  // the service.
  EXPECT_EQ(fixture.call("getKillSwitchStatus"), Answer::success(true));
}

// The checks cover both sides: each call must fail with its own error, and the server must not
// have received a single request.
TEST(MethodDispatcher, ServerOfAnotherUserGetsNoSecrets) {
  // Where the service cannot be run under another user the test is skipped, not passed.
  if (!zelk::testing::foreignServersPossible()) {
    GTEST_SKIP() << "needs root to run the service as another user";
  }
  FakeVpnService service;
  ASSERT_TRUE(service.startForeign());
  auto pipe = testing::clientFor(service);
  VpnRuntime runtime(pipe);
  std::string error;
  // The probe checks the server as every command does: a server of another user is no service.
  EXPECT_FALSE(runtime.Init("/opt/zelk", error));
  RelayProxyManager relay(pipe);
  MethodDispatcher dispatcher(runtime, relay, pipe, [] { return std::string(kExecutable); });

  // Like the fixture's call(): sends one method, waits for it and turns a missing answer into an
  // error that no expectation matches.
  auto call = [&](const std::string& method, const EncodableValue& args) {
    auto box = std::make_shared<testing::AnswerBox>();
    dispatcher.HandleMethodCall(method, args, std::make_unique<testing::RecordingReply>(box));
    return box->wait().value_or(Answer::error("<no answer>", ""));
  };
  // For connect, a server of another user gives the same text as no service at all, while
  // setKillSwitch passes on the specific refusal.
  EXPECT_EQ(call("connect", connectArgs(goodConfig())),
            Answer::error("CONNECT_FAILED",
                          "VPN service not running. Please restart the application or check if VeviDAD Service is "
                          "installed."));
  EXPECT_EQ(call("setKillSwitch", EncodableMap{{"enabled", true}}),
            Answer::error("KILL_SWITCH_FAILED", zelk::testing::foreignServerRefusal()));
  // The password and the settings would have been part of these requests, so an empty journal
  // shows that neither was sent.
  EXPECT_TRUE(service.requests().empty());
}

// A transport that throws, as a broken platform layer might.
class ThrowingTransport final : public pipe::PipeTransport {
 public:
  // True throws a std::runtime_error whose text can be passed on; false throws an int, which only
  // a catch-all handler can stop.
  explicit ThrowingTransport(bool standard) : _standard(standard) {}
  // Never returns normally, so each command sent through this transport ends in an exception.
  bool exchange(const std::string&, std::string&, std::string&) override {
    if (_standard) {
      throw std::runtime_error("pipe layer broke");
    }
    throw 42;
  }
  // Reports a running service so that Init succeeds and the exception first appears in the
  // exchange of the method under test.
  pipe::ProbeResult probe() override { return pipe::ProbeResult::Running; }

 private:
  bool _standard;
};

// One method, the kind of exception its exchange throws, and the answer that must come of it.
struct ExceptionCase {
  const char* name;
  bool standard;
  const char* method;
  EncodableValue args;
  Answer expected;
};

class WorkerExceptions : public ::testing::TestWithParam<ExceptionCase> {};

// An exception that left a detached worker or the lane's thread would end the whole process. Each
// has to be turned into an answer, with the flag released.
TEST_P(WorkerExceptions, BecomeTheMethodsErrorAndFreeTheFlag) {
  const ExceptionCase& c = GetParam();
  ServicePipeClient pipe(std::make_shared<ThrowingTransport>(c.standard));
  VpnRuntime runtime(pipe);
  std::string error;
  ASSERT_TRUE(runtime.Init("/opt/zelk", error));
  RelayProxyManager relay(pipe, RelayWaitSettings{1, Duration(10), Duration(10)});
  MethodDispatcher dispatcher(runtime, relay, pipe, [] { return std::string(kExecutable); });
  auto box = std::make_shared<testing::AnswerBox>();
  dispatcher.HandleMethodCall(c.method, c.args, std::make_unique<testing::RecordingReply>(box));
  EXPECT_EQ(box->wait(), c.expected);
  EXPECT_FALSE(dispatcher.vpnOperationInProgress());
  EXPECT_FALSE(dispatcher.relayOperationInProgress());
  // The command lane goes on after a failure.
  auto next = std::make_shared<testing::AnswerBox>();
  dispatcher.HandleMethodCall("getStatus", {}, std::make_unique<testing::RecordingReply>(next));
  // The transport throws here as well. getStatus turns that into a successful answer with the
  // status "error", so an answer of any kind proves that the lane is still working.
  EXPECT_EQ(next->wait(), Answer::success(EncodableMap{{"status", "error"}}));
}

// A standard exception passes its text on; for the int each method has a fixed text. The queries
// report no error at all but answer with "error" or false. disconnectWithoutBlockMode succeeds
// when the service is merely absent, yet a throw from its set_kill_switch exchange is reported. A
// plain disconnect would not do here: with no connection it sends nothing and would never reach
// the transport.
INSTANTIATE_TEST_SUITE_P(
    Workers, WorkerExceptions,
    ::testing::Values(
        ExceptionCase{"connectStandard", true, "connect", connectArgs(goodConfig()),
                      Answer::error("CONNECT_EXCEPTION", "pipe layer broke")},
        ExceptionCase{"connectOther", false, "connect", connectArgs(goodConfig()),
                      Answer::error("CONNECT_EXCEPTION", "Unknown error during connect")},
        ExceptionCase{"disconnectWithoutBlockModeOther",
                      false,
                      "disconnectWithoutBlockMode",
                      {},
                      Answer::error("DISCONNECT_EXCEPTION", "Unknown error during disconnect")},
        ExceptionCase{"startRelayOther", false, "startRelayProxy", EncodableMap{{"localPort", 1}},
                      Answer::error("RELAY_PROXY_EXCEPTION", "Unknown error during relay proxy start")},
        ExceptionCase{"startRelayStandard", true, "startRelayProxy", EncodableMap{{"localPort", 1}},
                      Answer::error("RELAY_PROXY_EXCEPTION", "pipe layer broke")},
        // On the command lane: the method's failure, and the lane goes on.
        ExceptionCase{"setKillSwitchStandard", true, "setKillSwitch", EncodableMap{},
                      Answer::error("KILL_SWITCH_FAILED", "pipe layer broke")},
        ExceptionCase{
            "stopBlockModeOther", false, "stopBlockMode", {}, Answer::error("KILL_SWITCH_FAILED", "Unknown error")},
        ExceptionCase{"getStatusOther", false, "getStatus", {}, Answer::success(EncodableMap{{"status", "error"}})},
        ExceptionCase{"getKillSwitchStatusStandard", true, "getKillSwitchStatus", {}, Answer::success(false)},
        ExceptionCase{"isRelayProxyRunningOther", false, "isRelayProxyRunning", {}, Answer::success(false)}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zelk::plugin
