// The real plugin library, loaded by the application's plugin host, against
// the stand-in service: every method through the channel layer, the event
// stream, and the application's kill-switch call end to end.

#include "foundation/channels/event_channel.h"
#include "foundation/channels/method_channel.h"
#include "foundation/channels/platform_exception.h"
#include "foundation/channels/plugin_host.h"
#include "plugin/app/vevidad_plugin.h"
#include "plugin/windows/plugin_test_support.h"
#include "testing/support/task_helpers.h"
#include "testing/support/tick_watch.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdlib>
#include <fstream>
#include <unistd.h>

namespace zelk::plugin {
namespace {

using channels::EncodableList;
using channels::EncodableMap;
using channels::EncodableValue;
using nlohmann::json;
using testing::Answer;
using zelk::testing::FakeVpnService;
using namespace std::chrono_literals;

constexpr const char* kMethods = "ver.ivedavu/vpn_methods";
constexpr const char* kEvents = "ver.ivedavu/vpn_events";

// Path of the running test program, which the kill-switch test expects among the permitted
// applications. readlink() adds no terminating null, so the string is built from the returned
// length; a failure gives an empty string.
std::string readlinkSelf() {
  char buffer[4096];
  const ssize_t got = ::readlink("/proc/self/exe", buffer, sizeof(buffer));
  return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : std::string();
}

// One stand-in service and one loaded plugin for the whole binary: the
// plugin's state is process-wide, as it is in the application.
class LoadedPlugin : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    service = new FakeVpnService();
    // The service and both variables are in place before the load, so the plugin's first probe can
    // already succeed.
    ASSERT_TRUE(service->start());
    ::setenv("ZELK_PIPE_DIR", service->directory().c_str(), 1);
    ::setenv("ZELK_PIPE_TIMEOUT_MS", "2000", 1);
    host = new channels::PluginHost();
    host->load(QString::fromUtf8(ZELK_VPN_PLUGIN_PATH));
  }

  // The host goes before the service, so that it is never left loaded with its service already
  // destroyed.
  static void TearDownTestSuite() {
    delete host;
    host = nullptr;
    delete service;
    service = nullptr;
  }

  // Goes through the suite's host, so it needs SetUpTestSuite to have finished. A missing method
  // becomes a plain answer, which lets the table below expect it like any other result.
  static Answer invoke(const std::string& method, EncodableValue args = {}) {
    const channels::MethodChannel channel(*host, kMethods);
    try {
      return Answer::success(zelk::testing::runTask(channel.invokeMethod(method, std::move(args))));
    } catch (const channels::PlatformException& error) {
      return Answer::error(error.code(), error.message().value_or(""));
    } catch (const channels::MissingPluginException&) {
      return Answer::notImplemented();
    }
  }

  // Command names in journal order, with an empty name for a request without "cmd". Reading does
  // not clear the journal, so a caller wanting one call's commands clears it beforehand.
  static std::vector<std::string> commands() {
    std::vector<std::string> names;
    for (const auto& request : service->requests()) {
      names.push_back(json::parse(request).value("cmd", ""));
    }
    return names;
  }

  // Shared by all tests of the suite, so a connection or kill switch left on by one test is still
  // there in the next.
  static inline FakeVpnService* service = nullptr;
  static inline channels::PluginHost* host = nullptr;

 public:
  // Public because OtherService, which is not a fixture, needs the directory to switch back.
  [[nodiscard]] static const std::string& suiteDirectory() { return service->directory(); }
};

// One row of the method table. The answer is checked by a predicate, since some answers can be
// compared only in part; commands must match exactly and in order, so an empty list means that no
// command may be recorded.
struct Step {
  const char* method;
  EncodableValue args;
  std::function<bool(const Answer&)> check;
  std::vector<std::string> commands;  // what reached the service
};

// Captures the expected answer by value, because the predicate is kept in the table after this
// call has returned.
std::function<bool(const Answer&)> is(Answer expected) {
  return [expected](const Answer& actual) { return actual == expected; };
}

EncodableValue connectArgs(EncodableMap config) { return EncodableMap{{"config", std::move(config)}}; }

TEST_F(LoadedPlugin, EveryMethodThroughTheChannel) {
  // Asking for a free port keeps the relay step from colliding with something else on the machine.
  const int relayPort = zelk::testing::freeLocalPort();
  const EncodableMap good{
      {"h2_password", "pw"}, {"host", "198.51.100.1"}, {"server_id", "s1"}, {"access_code", "ZELK-1"}};
  // The order of the rows matters, as each starts from the state the earlier ones left. "Already
  // connected" needs the successful connect just before it, and the last disconnect sends nothing
  // because disconnectWithoutBlockMode has already ended the connection. Rows with bad arguments
  // expect no command, so the plugin has to refuse them before asking the service. "Connect" shows
  // that method names are case-sensitive.
  const std::vector<Step> steps = {
      {"requestPermission", {}, is(Answer::success(true)), {}},
      {"checkServiceStatus",
       {},
       is(Answer::success(
           EncodableMap{{"running", true}, {"installed", true}, {"status_code", "RUNNING"}, {"message", ""}})),
       {}},
      {"getStatus", {}, is(Answer::success(EncodableMap{{"status", "disconnected"}})), {"status"}},
      {"getActiveConnectionInfo", {}, is(Answer::success({})), {}},
      {"connect", {}, is(Answer::error("INVALID_ARGS", "connect requires map")), {}},
      {"connect", EncodableMap{}, is(Answer::error("INVALID_ARGS", "missing config")), {}},
      {"connect",
       connectArgs({{"h2_password", ""}, {"host", ""}}),
       is(Answer::error("UNSUPPORTED", "Only Hysteria2 connections are supported")),
       {}},
      {"connect", connectArgs({{"h2_password", "pw"}}), is(Answer::error("INVALID_ARGS", "host required")), {}},
      {"connect", connectArgs(good), is(Answer::success(true)), {"connect"}},
      {"connect", connectArgs(good), is(Answer::error("CONNECT_FAILED", "Already connected")), {}},
      {"getStatus", {}, is(Answer::success(EncodableMap{{"status", "connected"}})), {"status"}},
      {"getActiveConnectionInfo",
       {},
       [](const Answer& answer) {
         // getIf gives null for a value of another type, so a wrong answer fails the check instead
         // of being read as a map.
         const auto* map = answer.value.getIf<EncodableMap>();
         // Just these three entries are compared; others in the map are ignored.
         return map != nullptr && map->at(EncodableValue("status")) == EncodableValue("connected") &&
                map->at(EncodableValue("server_id")) == EncodableValue("s1") &&
                map->at(EncodableValue("server_ip")) == EncodableValue("198.51.100.1");
       },
       {}},
      {"setKillSwitch", {}, is(Answer::error("INVALID_ARGS", "setKillSwitch requires map")), {}},
      {"setKillSwitch",
       EncodableMap{{"enabled", true}, {"allowlist", EncodableMap{{"domains", EncodableList{"a"}}}}},
       is(Answer::success(true)),
       {"set_kill_switch"}},
      {"getKillSwitchStatus", {}, is(Answer::success(true)), {"get_kill_switch_status"}},
      {"stopBlockMode", {}, is(Answer::success(true)), {"set_kill_switch"}},
      {"getKillSwitchStatus", {}, is(Answer::success(false)), {"get_kill_switch_status"}},
      {"startRelayProxy", {}, is(Answer::error("INVALID_ARGS", "startRelayProxy requires map")), {}},
      {"startRelayProxy",
       EncodableMap{{"localPort", relayPort}, {"relayDomain", "relay.example"}},
       is(Answer::success(EncodableMap{{"success", true}})),
       {"start_relay_proxy"}},
      {"isRelayProxyRunning", {}, is(Answer::success(true)), {"is_relay_proxy_running"}},
      {"stopRelayProxy", {}, is(Answer::success(true)), {"stop_relay_proxy"}},
      {"isRelayProxyRunning", {}, is(Answer::success(false)), {"is_relay_proxy_running"}},
      {"disconnectWithoutBlockMode", {}, is(Answer::success({})), {"set_kill_switch", "disconnect"}},
      {"getActiveConnectionInfo", {}, is(Answer::success({})), {}},
      {"disconnect", {}, is(Answer::success({})), {}},
      {"Connect", connectArgs(good), is(Answer::notImplemented()), {}},
      {"reboot", {}, is(Answer::notImplemented()), {}},
  };
  // Drops what loading or an earlier test has sent, so the first row sees only its own commands.
  service->clearJournal();
  // Method names repeat, with "connect" in six rows, so the index tells which row failed.
  int index = 0;
  for (const auto& step : steps) {
    const Answer answer = invoke(step.method, step.args);
    EXPECT_TRUE(step.check(answer)) << "step " << index << " " << step.method << ": " << answer;
    EXPECT_EQ(commands(), step.commands) << "step " << index << " " << step.method;
    service->clearJournal();
    ++index;
  }
}

// Collects the events of one subscription on the UI thread.
struct Listener {
  std::vector<std::string> names;
  // Declared after names and therefore destroyed first, which ends the subscription before the
  // vector its callback writes to is gone.
  async::Subscription subscription;

  // The channel object is local, so the subscription has to keep working without it. The callback
  // holds this, so a Listener must stay where it is while subscribed.
  void listen(channels::PluginHost& host) {
    const channels::EventChannel channel(host, kEvents);
    subscription = channel.listen([this](const EncodableValue& event) {
      const auto& map = event.get<EncodableMap>();
      EXPECT_EQ(map.at(EncodableValue("type")), EncodableValue("status"));
      names.push_back(map.at(EncodableValue("status")).get<std::string>());
    });
  }
};

TEST_F(LoadedPlugin, StatusEventsListenCancelAndListenAgain) {
  // An earlier test may have left a connection open; disconnecting when there is none succeeds as
  // well.
  ASSERT_EQ(invoke("disconnect"), Answer::success({}));
  Listener first;
  first.listen(*host);
  // Nothing changes the state after listening, so the first event has to report the current
  // status.
  ASSERT_TRUE(zelk::testing::waitUntil([&] { return !first.names.empty(); }, 3s));
  EXPECT_EQ(first.names.front(), "disconnected");

  ASSERT_EQ(invoke("connect", connectArgs({{"h2_password", "pw"}, {"host", "198.51.100.1"}})), Answer::success(true));
  // Waits for the latest name, so other states reported on the way do no harm. back() is valid
  // because an event has already arrived.
  ASSERT_TRUE(zelk::testing::waitUntil([&] { return first.names.back() == "connected"; }, 4s));
  // The starting status must not be repeated while connecting.
  EXPECT_EQ(std::count(first.names.begin(), first.names.end(), "disconnected"), 1);

  // Assigning an empty subscription cancels the old one; the count taken next is compared after
  // further connects and disconnects.
  first.subscription = {};
  const auto heard = first.names.size();
  ASSERT_EQ(invoke("disconnect"), Answer::success({}));
  ASSERT_EQ(invoke("connect", connectArgs({{"h2_password", "pw"}, {"host", "198.51.100.1"}})), Answer::success(true));

  Listener second;
  second.listen(*host);
  ASSERT_TRUE(zelk::testing::waitUntil([&] { return !second.names.empty(); }, 3s));
  // The second listener starts with the present state, not with the changes it missed.
  EXPECT_EQ(second.names.front(), "connected");
  ASSERT_EQ(invoke("disconnect"), Answer::success({}));
  ASSERT_TRUE(zelk::testing::waitUntil([&] { return second.names.back() == "disconnected"; }, 4s));
  EXPECT_EQ(first.names.size(), heard) << "a cancelled listener hears nothing more";
}

TEST_F(LoadedPlugin, ApplicationSwitchesTheKillSwitchAtTheService) {
  // The static calls below go through the attached host; the test detaches it again at its end.
  VeviDadPlugin::attach(host);
  service->clearJournal();
  const Allowlist allowlist{{"api.example", "example", "*.example", "localhost", "127.0.0.1"}};
  EXPECT_TRUE(zelk::testing::runTask(VeviDadPlugin::setKillSwitch(allowlist, true)));
  // The JSON library sorts object keys by default, so equal content gives equal text and whole
  // requests can be compared as strings. The call passes neither allow_lan nor permitted_apps;
  // they are added on the way to the service.
  const json expected = {{"cmd", "set_kill_switch"},
                         {"settings",
                          {{"allow_lan", true},
                           {"allowlist", {"api.example", "example", "*.example", "localhost", "127.0.0.1"}},
                           {"enabled", true},
                           {"permitted_apps", {readlinkSelf()}}}}};
  // Comparing the whole list also shows that the one call sent exactly one request.
  EXPECT_EQ(service->requests(), std::vector<std::string>{expected.dump()});
  EXPECT_EQ(invoke("getKillSwitchStatus"), Answer::success(true));

  service->stop();
  try {
    (void)zelk::testing::runTask(VeviDadPlugin::setKillSwitch(Allowlist{}, false));
    // Reached only if the call returns normally, which would mean that the failure was lost.
    ADD_FAILURE() << "the stopped service went unnoticed";
  } catch (const channels::PlatformException& error) {
    EXPECT_EQ(error.code(), "KILL_SWITCH_FAILED");
    EXPECT_EQ(error.message().value_or(""), "VPN service not running");
  }
  ASSERT_TRUE(service->start());
  // The same plugin has to recover without a reload, and this also leaves the kill switch off for
  // later tests.
  EXPECT_TRUE(zelk::testing::runTask(VeviDadPlugin::setKillSwitch(Allowlist{}, false)));
  VeviDadPlugin::attach(nullptr);
}

// Points the plugin at another service for one test, and back at the suite's afterwards.
class OtherService {
 public:
  // The variables are process-wide and the plugin is already loaded, so this relies on it reading
  // them again for later calls. The longer timeout leaves room for slow replies: two changes of
  // 1500 ms in a row take 3000 ms, more than the suite's 2000 ms.
  explicit OtherService(std::vector<std::string> faults) {
    started = service.start(std::move(faults));
    ::setenv("ZELK_PIPE_DIR", service.directory().c_str(), 1);
    ::setenv("ZELK_PIPE_TIMEOUT_MS", "10000", 1);
  }
  // Runs before the service member is destroyed, so the plugin is directed back to the suite's
  // service first. The values must match those in SetUpTestSuite.
  ~OtherService() {
    ::setenv("ZELK_PIPE_DIR", LoadedPlugin::suiteDirectory().c_str(), 1);
    ::setenv("ZELK_PIPE_TIMEOUT_MS", "2000", 1);
  }
  FakeVpnService service;
  // A constructor cannot return the result of start(), so tests must check this before going on.
  bool started = false;
};

// A service that thinks for 1.5 s over each kill-switch change, and a double click: the UI
// thread goes on ticking meanwhile, and both changes reach the service and are answered, in
// the order sent, each once the service has replied.
TEST_F(LoadedPlugin, SlowServiceNeverHoldsTheUiThread) {
  OtherService slow({"slow=1500@set_kill_switch"});
  ASSERT_TRUE(slow.started);
  VeviDadPlugin::attach(host);
  QElapsedTimer clock;
  clock.start();
  zelk::testing::TickWatch ticks;
  ticks.start();

  std::vector<int> answered;
  // The coroutine reaches its captures through the lambda object, so change has to outlive both
  // tasks. The parameters are copied into each coroutine's own frame.
  auto change = [&](int index, bool enabled) -> QCoro::Task<> {
    EXPECT_TRUE(co_await VeviDadPlugin::setKillSwitch(Allowlist{}, enabled));
    answered.push_back(index);
  };
  // A QCoro task starts running when it is called, so the second change is sent while the first is
  // still waiting, as with a double click.
  auto first = change(0, true);
  auto second = change(1, false);
  ASSERT_TRUE(zelk::testing::waitUntil([&] { return answered.size() == 2; }, 20s));
  // Stops measuring here, so that the checks below do not count as ticks.
  ticks.stop();
  // Two replies of 1500 ms, one after the other, take about 3000 ms; the limit allows 100 ms of
  // timer tolerance.
  EXPECT_GE(clock.elapsed(), 2900) << "both changes waited for the service";
  EXPECT_EQ(answered, (std::vector<int>{0, 1}));
  // The order of the answers alone would not prove the order of arrival, so the service's journal
  // is checked too.
  std::vector<bool> sent;
  for (const auto& request : slow.service.requests()) {
    sent.push_back(json::parse(request)["settings"]["enabled"].get<bool>());
  }
  EXPECT_EQ(sent, (std::vector<bool>{true, false}));
  EXPECT_LE(ticks.longestOwnMs(), 50) << "the UI thread waited for the service; " << ticks.longestMs()
                                      << " ms on the wall clock";
  VeviDadPlugin::attach(nullptr);
}

// The application shuts its side down while a kill-switch change is still at the service: the
// caller hears that the host closed, the late reply goes nowhere, and the plugin serves the
// next host as before.
TEST_F(LoadedPlugin, HostThatClosesDuringACallLeavesThePluginWorking) {
  // The delay of one second leaves time to close the host between the request's arrival and its
  // reply.
  OtherService slow({"slow=1000@set_kill_switch"});
  ASSERT_TRUE(slow.started);
  // Stays empty until the call ends, so a call that never finishes differs from both outcomes.
  std::optional<std::string> outcome;
  auto call = [&]() -> QCoro::Task<> {
    try {
      (void)co_await VeviDadPlugin::setKillSwitch(Allowlist{}, true);
      outcome = "answered";
    } catch (const channels::MissingPluginException&) {
      outcome = "host closed";
    }
  };
  // A second host loads the same library beside the suite's, and can be destroyed in the middle of
  // the test.
  auto closing = std::make_unique<channels::PluginHost>();
  closing->load(QString::fromUtf8(ZELK_VPN_PLUGIN_PATH));
  VeviDadPlugin::attach(closing.get());
  auto task = call();
  // Once the request is in the journal, the call is certain to be under way when the host closes.
  ASSERT_TRUE(zelk::testing::waitUntil([&] { return !slow.service.requests().empty(); }, 5s));
  closing.reset();
  ASSERT_TRUE(zelk::testing::waitUntil([&] { return outcome.has_value(); }, 5s));
  EXPECT_EQ(*outcome, "host closed");
  // The reply the service sends meanwhile reaches a host that is gone.
  zelk::testing::pumpFor(1500ms);
  // Still one request after the wait, so closing the host did not cause the change to be sent
  // again.
  EXPECT_EQ(slow.service.requests().size(), 1u);
  // Uses the suite's host, while the variables still point to the slow service, so its journal has
  // to grow to two.
  EXPECT_EQ(invoke("setKillSwitch", EncodableMap{{"enabled", false}}), Answer::success(true));
  EXPECT_EQ(slow.service.requests().size(), 2u);
}

}  // namespace
}  // namespace zelk::plugin
