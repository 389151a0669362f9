// The plugin DLL as the application's runner loads it: LoadLibraryW, the one export found with
// GetProcAddress, registration with our registrar and messenger, and every method and the
// event channel driven with the standard codec over the real pipe "\\.\pipe\VeviDadWinSvc",
// served by the Windows stand-in service. Runs in a Wine prefix of its own, whose pipe
// namespace no other test shares; the steps build on each other, as in one run of the program.

#include "testing/fake_vpn_service/fake_vpn_service_process.h"
#include "testing/windows/windows_plugin_host.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <windows.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

namespace zelk::testing {
namespace {

using channels::EncodableList;
using channels::EncodableMap;
using channels::EncodableValue;
using channels::Envelope;
using channels::ErrorEnvelope;
using nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* kMethods = "ver.ivedavu/vpn_methods";
constexpr const char* kEvents = "ver.ivedavu/vpn_events";

// Every line the plugin writes to the debugger output: OutputDebugString raises an exception
// that a debugger would take; a vectored handler sees it first.
class DebugLines {
 public:
  static DebugLines& instance() {
    static DebugLines lines;
    return lines;
  }
  std::vector<std::string> take() {
    std::lock_guard lock(_mutex);
    return std::exchange(_lines, {});
  }

 private:
  DebugLines() { AddVectoredExceptionHandler(1, &DebugLines::_seen); }
  static LONG CALLBACK _seen(EXCEPTION_POINTERS* info) {
    const auto* record = info->ExceptionRecord;
    if (record->ExceptionCode == DBG_PRINTEXCEPTION_C && record->NumberParameters >= 2) {
      auto& self = instance();
      std::lock_guard lock(self._mutex);
      self._lines.emplace_back(reinterpret_cast<const char*>(record->ExceptionInformation[1]));
    }
    return EXCEPTION_CONTINUE_SEARCH;
  }
  std::mutex _mutex;
  std::vector<std::string> _lines;
};

EncodableValue success(const Envelope& envelope) {
  EXPECT_TRUE(std::holds_alternative<EncodableValue>(envelope))
      << "an error: " << std::get<ErrorEnvelope>(envelope).code;
  return std::holds_alternative<EncodableValue>(envelope) ? std::get<EncodableValue>(envelope) : EncodableValue();
}

ErrorEnvelope failure(const Envelope& envelope) {
  EXPECT_TRUE(std::holds_alternative<ErrorEnvelope>(envelope));
  return std::holds_alternative<ErrorEnvelope>(envelope) ? std::get<ErrorEnvelope>(envelope) : ErrorEnvelope{};
}

std::vector<json> requestsTo(const FakeVpnService& service) {
  std::vector<json> requests;
  for (const auto& line : service.requests()) {
    requests.push_back(json::parse(line));
  }
  return requests;
}

std::string executablePath() {
  wchar_t buffer[32768];
  const DWORD got = GetModuleFileNameW(nullptr, buffer, 32768);
  const int size = WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(got), nullptr, 0, nullptr, nullptr);
  std::string path(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(got), path.data(), size, nullptr, nullptr);
  return path;
}

// The names the DLL exports, read from its export table.
std::vector<std::string> exportedNames(HMODULE module) {
  const auto* base = reinterpret_cast<const BYTE*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const auto& entry = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  std::vector<std::string> names;
  if (entry.Size == 0) {
    return names;
  }
  const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + entry.VirtualAddress);
  const auto* nameTable = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
  for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
    names.emplace_back(reinterpret_cast<const char*>(base + nameTable[i]));
  }
  return names;
}

// The status names the event channel delivered so far.
std::vector<std::string> statusEvents(const WindowsPluginHost& host) {
  std::vector<std::string> names;
  for (const auto& message : host.received(kEvents)) {
    if (!message || !std::holds_alternative<EncodableValue>(*message)) {
      names.emplace_back("<not an event>");
      continue;
    }
    const auto* map = std::get<EncodableValue>(*message).getIf<EncodableMap>();
    const auto type = map ? map->find(EncodableValue("type")) : EncodableMap::const_iterator();
    const auto status = map ? map->find(EncodableValue("status")) : EncodableMap::const_iterator();
    if (map == nullptr || type == map->end() || status == map->end() || type->second != EncodableValue("status")) {
      names.emplace_back("<not a status event>");
      continue;
    }
    names.push_back(status->second.get<std::string>());
  }
  return names;
}

TEST(PluginHost, TheRunnerLoadsRegistersAndDrivesThePlugin) {
  DebugLines::instance();
  WindowsPluginHost host;

  // Loaded and registered as the runner does it; the export is the library's only one.
  HMODULE library = LoadLibraryW(L"" ZELK_VPN_PLUGIN_DLL);
  ASSERT_NE(library, nullptr) << "LoadLibraryW failed: " << GetLastError();
  EXPECT_EQ(exportedNames(library), std::vector<std::string>{ZELK_PLUGIN_REGISTER_SYMBOL});
  // Through void (*)(), the type that stands for any function.
  auto registerPlugin = reinterpret_cast<ZelkPluginRegisterWithRegistrarFunction>(
      reinterpret_cast<void (*)()>(GetProcAddress(library, ZELK_PLUGIN_REGISTER_SYMBOL)));
  ASSERT_NE(registerPlugin, nullptr);

  // No service yet: five probes, four pauses of 500 ms, then the closing line; a call made
  // meanwhile waits for them and is answered.
  const auto registered = std::chrono::steady_clock::now();
  registerPlugin(host.registrar());
  const auto early = host.call(kMethods, "getStatus");
  const auto waited = std::chrono::steady_clock::now() - registered;
  ASSERT_TRUE(early.has_value());
  EXPECT_EQ(success(*early), EncodableValue(EncodableMap{{"status", "error"}}));
  EXPECT_GE(waited, 1900ms) << "the call is served once the probes are done";
  std::vector<std::string> expected = {
      "VeviDadPlugin: App directory: " + executablePath().substr(0, executablePath().find_last_of('\\')) + "\n"};
  for (int attempt = 1; attempt <= 5; ++attempt) {
    expected.push_back("VeviDadPlugin: VpnRuntime init attempt " + std::to_string(attempt) +
                       " failed: VPN service not running. Please ensure VeviDAD Service is installed and started.\n");
  }
  expected.emplace_back("VeviDadPlugin: VpnRuntime init failed after retries - will retry on connect\n");
  EXPECT_EQ(DebugLines::instance().take(), expected);

  // A pipe server in another process whose identity cannot be read is no service: no command
  // reaches it, and it is not taken for a running service.
  {
    FakeVpnService foreign{FakeVpnService::OnServicePipe{}};
    ASSERT_TRUE(foreign.startForeign());
    const auto refused = host.call(
        kMethods, "setKillSwitch",
        EncodableMap{{"enabled", true}, {"allowlist", EncodableMap{{"domains", EncodableList{"api.example"}}}}});
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(failure(*refused).code, "KILL_SWITCH_FAILED");
    EXPECT_EQ(failure(*refused).message, foreignServerRefusal());
    EXPECT_EQ(success(*host.call(kMethods, "getStatus")), EncodableValue(EncodableMap{{"status", "error"}}));
    const auto connect = host.call(
        kMethods, "connect", EncodableMap{{"config", EncodableMap{{"h2_password", "secret"}, {"host", "127.0.0.1"}}}});
    ASSERT_TRUE(connect.has_value());
    EXPECT_EQ(failure(*connect).code, "CONNECT_FAILED");
    EXPECT_TRUE(foreign.requests().empty()) << "a foreign server was sent " << foreign.requests().front();
  }
  // Of all the calls since start-up only the connect probed again.
  const std::string retrying = "VpnRuntime: Not initialized, retrying service check...\n";
  EXPECT_EQ(DebugLines::instance().take(), std::vector<std::string>{retrying});

  // The service itself, slow enough at connect and disconnect for the poller to see each step.
  FakeVpnService service{FakeVpnService::OnServicePipe{}};
  ASSERT_TRUE(service.start({"slow=1600@connect", "slow=1600@disconnect"}));

  EXPECT_EQ(success(*host.call(kMethods, "requestPermission")), EncodableValue(true));
  EXPECT_EQ(success(*host.call(kMethods, "checkServiceStatus")),
            EncodableValue(
                EncodableMap{{"running", true}, {"installed", true}, {"status_code", "RUNNING"}, {"message", ""}}));
  EXPECT_EQ(success(*host.call(kMethods, "getStatus")), EncodableValue(EncodableMap{{"status", "disconnected"}}));
  EXPECT_EQ(success(*host.call(kMethods, "getActiveConnectionInfo")), EncodableValue());

  // The kill switch on with the allowlist, the application itself permitted, and off again.
  service.clearJournal();
  const EncodableList domains{"api.example", "*.cdn.example", "localhost", "127.0.0.1"};
  EXPECT_EQ(
      success(*host.call(
          kMethods, "setKillSwitch",
          EncodableMap{{"enabled", true}, {"allow_lan", true}, {"allowlist", EncodableMap{{"domains", domains}}}})),
      EncodableValue(true));
  EXPECT_EQ(success(*host.call(kMethods, "getKillSwitchStatus")), EncodableValue(true));
  EXPECT_EQ(success(*host.call(kMethods, "setKillSwitch", EncodableMap{{"enabled", false}})), EncodableValue(true));
  EXPECT_EQ(success(*host.call(kMethods, "getKillSwitchStatus")), EncodableValue(false));
  auto requests = requestsTo(service);
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0], json::parse(R"({"cmd":"set_kill_switch","settings":{"allow_lan":true,"enabled":true,
      "allowlist":["api.example","*.cdn.example","localhost","127.0.0.1"],"permitted_apps":[)" +
                                     json(executablePath()).dump() + "]}}"));
  EXPECT_EQ(requests[2]["settings"]["enabled"], false);
  EXPECT_EQ(requests[2]["settings"]["allowlist"], json::array());

  // A listener sees the state at once and then every change, in order, through a connect and
  // a disconnect; the reply of each comes from its worker.
  EXPECT_EQ(success(*host.call(kEvents, "listen")), EncodableValue());
  EXPECT_TRUE(host.serveUntil([&] { return statusEvents(host).size() == 1; }, 5s));
  const EncodableMap config{{"h2_password", "secret"}, {"host", "127.0.0.1"}, {"h2_port", 8443},
                            {"server_id", "de-1"},     {"session_id", "s-1"}, {"server_country", "Germany"}};
  EXPECT_EQ(success(*host.call(kMethods, "connect", EncodableMap{{"config", config}})), EncodableValue(true));
  EXPECT_EQ(DebugLines::instance().take(),
            (std::vector<std::string>{retrying, "VpnRuntime: Service now available, initialized successfully\n"}));
  const auto info = success(*host.call(kMethods, "getActiveConnectionInfo"));
  ASSERT_NE(info.getIf<EncodableMap>(), nullptr);
  EXPECT_EQ(info.get<EncodableMap>().at(EncodableValue("status")), EncodableValue("connected"));
  EXPECT_EQ(info.get<EncodableMap>().at(EncodableValue("server_ip")), EncodableValue("127.0.0.1"));
  EXPECT_EQ(info.get<EncodableMap>().at(EncodableValue("session_id")), EncodableValue("s-1"));
  EXPECT_EQ(success(*host.call(kMethods, "getStatus")), EncodableValue(EncodableMap{{"status", "connected"}}));
  EXPECT_TRUE(host.serveUntil([&] { return statusEvents(host).size() >= 3; }, 5s));
  EXPECT_EQ(success(*host.call(kMethods, "disconnect")), EncodableValue());
  EXPECT_TRUE(host.serveUntil([&] { return statusEvents(host).size() >= 5; }, 5s));
  EXPECT_EQ(statusEvents(host),
            (std::vector<std::string>{"disconnected", "connecting", "connected", "disconnecting", "disconnected"}));

  // Cancelled: nothing more arrives.
  EXPECT_EQ(success(*host.call(kEvents, "cancel")), EncodableValue());
  service.clearJournal();
  EXPECT_EQ(success(*host.call(kMethods, "disconnectWithoutBlockMode")), EncodableValue());
  EXPECT_EQ(success(*host.call(kMethods, "stopBlockMode")), EncodableValue(true));
  requests = requestsTo(service);
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& request : requests) {
    EXPECT_EQ(request, json::parse(R"({"cmd":"set_kill_switch","settings":{"allow_lan":true,"allowlist":[],
        "enabled":false,"permitted_apps":[]}})"));
  }

  // The relay: started and found listening on its local port, stopped again.
  const int port = freeLocalPort();
  const EncodableMap relay{{"relayDomain", "relay.example"},
                           {"relayPort", 443},
                           {"password", "pw"},
                           {"obfsPassword", "ob"},
                           {"localPort", port}};
  EXPECT_EQ(success(*host.call(kMethods, "startRelayProxy", relay)), EncodableValue(EncodableMap{{"success", true}}));
  EXPECT_EQ(success(*host.call(kMethods, "isRelayProxyRunning")), EncodableValue(true));
  EXPECT_EQ(success(*host.call(kMethods, "stopRelayProxy")), EncodableValue(true));
  EXPECT_EQ(success(*host.call(kMethods, "isRelayProxyRunning")), EncodableValue(false));

  // A name outside the thirteen is not implemented.
  EXPECT_FALSE(host.call(kMethods, "reboot").has_value());
  host.serveUntil([] { return false; }, 1500ms);
  EXPECT_EQ(statusEvents(host).size(), 5u) << "no event after the cancel";
  EXPECT_EQ(DebugLines::instance().take(), std::vector<std::string>{}) << "the runtime stays found";

  // A service that thinks for 1.5 s at every kill-switch change, and a double click: the
  // runner's thread is never held for an exchange; the replies reach it afterwards, each once
  // its command has ended, in the order the calls were sent.
  service.stop();
  FakeVpnService slow{FakeVpnService::OnServicePipe{}};
  ASSERT_TRUE(slow.start({"slow=1500@set_kill_switch"}));
  const auto sent = std::chrono::steady_clock::now();
  const auto on = host.post(kMethods, "setKillSwitch", EncodableMap{{"enabled", true}});
  const auto off = host.post(kMethods, "setKillSwitch", EncodableMap{{"enabled", false}});
  const auto status = host.post(kMethods, "getKillSwitchStatus");
  const auto permission = host.post(kMethods, "requestPermission");
  ASSERT_TRUE(host.serveUntil([&] { return host.answered(permission); }, 5s));
  EXPECT_FALSE(host.answered(on)) << "answered before the service replied";
  ASSERT_TRUE(host.serveUntil([&] { return host.answered(status); }, 20s));
  EXPECT_GE(std::chrono::steady_clock::now() - sent, 2900ms) << "both changes waited for the service";
  auto order = host.answerOrder();
  ASSERT_GE(order.size(), 4u);
  order.erase(order.begin(), order.end() - 4);
  EXPECT_EQ(order, (std::vector<ZelkResponseId>{permission, on, off, status}));
  EXPECT_EQ(success(*host.take(on)), EncodableValue(true));
  EXPECT_EQ(success(*host.take(off)), EncodableValue(true));
  EXPECT_EQ(success(*host.take(status)), EncodableValue(false));
  requests = requestsTo(slow);
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0]["settings"]["enabled"], true);
  EXPECT_EQ(requests[1]["settings"]["enabled"], false);
  EXPECT_EQ(requests[2]["cmd"], "get_kill_switch_status");
  // Of everything since start-up, no call, reply or event held the runner's thread for as
  // long as the service thinks.
  EXPECT_LT(host.longestTask(), 1000ms);
}

}  // namespace
}  // namespace zelk::testing
