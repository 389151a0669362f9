/*
 * Turns the text of one request into the text of one reply, or into an order to close the
 * connection. A request is journalled raw, parsed, and run past the configured faults in order; a
 * fault may delay it, replace the reply or drop it. What gets through reaches the state, which
 * remembers the connection, kill switch and relay between requests. Two locks guard this: one for
 * the journal file, one for the remembered state.
 */
#include "testing/fake_vpn_service/fake_service_core.h"

#include "testing/fake_vpn_service/relay_listener.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

namespace zelk::testing {

using nlohmann::json;

// Cuts at the first '@', then at the first '=' of what is left, so an argument may contain '=' but
// not '@'. For example, "refuse=a=b@connect" gives kind "refuse", argument "a=b" and command
// "connect"; a bare "close" leaves the other two empty.
Fault Fault::parse(const std::string& spec) {
  Fault fault;
  std::string rest = spec;
  if (const auto at = rest.find('@'); at != std::string::npos) {
    fault.command = rest.substr(at + 1);
    rest.erase(at);
  }
  if (const auto eq = rest.find('='); eq != std::string::npos) {
    fault.argument = rest.substr(eq + 1);
    rest.erase(eq);
  }
  fault.kind = rest;
  return fault;
}

FakeServiceOptions FakeServiceOptions::parse(int argc, char** argv) {
  FakeServiceOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Moves the loop index onto the value, so the loop does not read it again as an option.
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::cerr << "fake_vpn_service: " << arg << " needs a value\n";
        std::exit(2);
      }
      return argv[++i];
    };
    if (arg == "--socket-dir") {
      options.settings.socketDirectory = next();
    } else if (arg == "--journal") {
      options.journalPath = next();
    } else if (arg == "--fault") {
      options.faults.push_back(Fault::parse(next()));
    } else if (arg == "--as-user") {
      options.asUser = next();
    } else {
      std::cerr << "fake_vpn_service: unknown option " << arg << "\n";
      std::exit(2);
    }
  }
  // These faults come after those from the command line, which matters because later scripted
  // replies override earlier ones. The comma separates specs, so an argument given here cannot
  // contain one.
  if (const char* env = std::getenv("ZELK_FAKE_VPN_FAULTS"); env != nullptr) {
    std::stringstream list(env);
    std::string spec;
    while (std::getline(list, spec, ',')) {
      if (!spec.empty()) {
        options.faults.push_back(Fault::parse(spec));
      }
    }
  }
  return options;
}

// The journal has its own mutex, so recording a request does not wait for a command that is still
// being handled.
struct FakeServiceCore::State {
  std::mutex journalMutex;
  std::mutex mutex;
  bool connected = false;
  json killSwitch = {
      {"enabled", false}, {"allow_lan", true}, {"allowlist", json::array()}, {"permitted_apps", json::array()}};
  RelayListener relay;
  bool relayRunning = false;

  // Holds the lock for the whole command, so a relay restart and its flag change together. The
  // request must be a JSON object, since value() throws on other types; answer() checks that
  // first.
  json handle(const json& request, bool relayListens) {
    std::lock_guard lock(mutex);
    const std::string command = request.value("cmd", "");
    if (command == "connect") {
      const json config = request.value("config", json::object());
      if (!config.is_object() || config.value("password", "").empty() || config.value("server_ip", "").empty()) {
        return {{"success", false}, {"error", "Invalid connect configuration"}};
      }
      connected = true;
      return {{"success", true}};
    }
    if (command == "disconnect") {
      connected = false;
      return {{"success", true}};
    }
    if (command == "status") {
      return {{"success", true}, {"data", {{"status", connected ? "connected" : "disconnected"}}}};
    }
    if (command == "set_kill_switch") {
      // The null defaults make a missing key fail its type check just as a wrongly typed one does,
      // so an incomplete object never replaces the stored settings.
      const json settings = request.value("settings", json());
      if (!settings.is_object() || !settings.value("enabled", json()).is_boolean() ||
          !settings.value("allow_lan", json()).is_boolean() || !settings.value("allowlist", json()).is_array() ||
          !settings.value("permitted_apps", json()).is_array()) {
        return {{"success", false}, {"error", "Invalid kill switch settings"}};
      }
      killSwitch = settings;
      return {{"success", true}};
    }
    if (command == "get_kill_switch_status") {
      return {{"success", true}, {"data", {{"enabled", killSwitch.value("enabled", false)}}}};
    }
    if (command == "start_relay_proxy") {
      const json config = request.value("config", json());
      if (!config.is_object() || !config.value("local_port", json()).is_number_integer()) {
        return {{"success", false}, {"error", "Invalid relay configuration"}};
      }
      // The old relay goes first, so a restart can reuse its port. If the new one then fails to
      // start, none is left running.
      relay.stop();
      std::string error;
      // With relayListens false the start is skipped, yet the relay is still reported as running.
      if (relayListens && !relay.start(config["local_port"].get<int>(), error)) {
        relayRunning = false;
        return {{"success", false}, {"error", error}};
      }
      relayRunning = true;
      return {{"success", true}};
    }
    if (command == "stop_relay_proxy") {
      relay.stop();
      relayRunning = false;
      return {{"success", true}};
    }
    if (command == "is_relay_proxy_running") {
      return {{"success", true}, {"running", relayRunning}};
    }
    return {{"success", false}, {"error", "Unknown command"}};
  }
};

FakeServiceCore::FakeServiceCore(FakeServiceOptions options) : _options(std::move(options)), _state(new State) {}

FakeServiceCore::~FakeServiceCore() { delete _state; }

// Looks at the kind alone: a command given with "busy" has no effect, because no request has been
// read at this point.
bool FakeServiceCore::busy() const {
  for (const auto& fault : _options.faults) {
    if (fault.kind == "busy") {
      return true;
    }
  }
  return false;
}

void FakeServiceCore::probed() {
  if (_options.journalPath.empty()) {
    return;
  }
  std::lock_guard lock(_state->journalMutex);
  std::ofstream(_options.journalPath, std::ios::app) << "<probe>\n";
}

FakeServiceAnswer FakeServiceCore::answer(const std::string& text) {
  if (!_options.journalPath.empty()) {
    // Written before parsing, so invalid requests are recorded too. The lock ends with this block,
    // and a "slow" fault therefore does not hold up other writers.
    std::lock_guard lock(_state->journalMutex);
    std::ofstream(_options.journalPath, std::ios::app) << text << '\n';
  }
  json request;
  try {
    request = json::parse(text);
  } catch (const json::exception&) {
    return {false, json{{"success", false}, {"error", "Invalid request"}}.dump()};
  }
  // A request that is not an object has an empty command, so only faults without a command apply
  // to it.
  const std::string command = request.is_object() ? request.value("cmd", "") : "";

  bool relayListens = true;
  std::optional<std::string> scripted;
  bool exact = false;
  // Faults add up in list order: "slow" followed by "close" waits and then closes, while of
  // several scripted replies the last one stands. Kinds not named here are passed over.
  for (const auto& fault : _options.faults) {
    if (!fault.command.empty() && fault.command != command) {
      continue;
    }
    if (fault.kind == "slow") {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(fault.argument.c_str())));
    } else if (fault.kind == "close") {
      return {true, {}};
    } else if (fault.kind == "oversize") {
      // The text comes to 9025 bytes: 9000 of padding and 25 of JSON around it.
      scripted = json{{"success", true}, {"pad", std::string(9000, 'x')}}.dump();
    } else if (fault.kind == "malformed") {
      scripted = "{\"success\": tru";
    } else if (fault.kind == "array") {
      scripted = "[]";
    } else if (fault.kind == "wrong-type") {
      scripted = R"({"success":"yes"})";
    } else if (fault.kind == "refuse") {
      json refused = {{"success", false}};
      if (!fault.argument.empty()) {
        refused["error"] = fault.argument;
      }
      scripted = refused.dump();
    } else if (fault.kind == "no-relay-listen") {
      relayListens = false;
    } else if (fault.kind == "exact") {
      exact = true;
    }
  }
  // A scripted reply bypasses the state, so a refused "connect" leaves the service disconnected.
  if (scripted) {
    return {false, *scripted};
  }
  json answer = request.is_object() ? _state->handle(request, relayListens)
                                    : json{{"success", false}, {"error", "Invalid request"}};
  // Pads the real answer to 8191 bytes. The size is measured with an empty pad in place, so the
  // key and quotes are counted: {"success":true} becomes 25 bytes and gets 8166 more. A longer
  // answer gets no padding, which also keeps the unsigned subtraction from wrapping.
  if (exact) {
    answer["pad"] = "";
    const auto base = answer.dump().size();
    answer["pad"] = std::string(base < 8191 ? 8191 - base : 0, 'x');
  }
  return {false, answer.dump()};
}

}  // namespace zelk::testing
