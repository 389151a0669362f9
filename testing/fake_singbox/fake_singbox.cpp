// Stand-in for the sing-box program, for tests and the local demo.
//
//   sing-box run -c <tun.json>   checks that the file is a JSON object (whose "dns" or "block"
//                                outbounds need ENABLE_DEPRECATED_SPECIAL_OUTBOUNDS=true), records its arguments,
//                                working directory, ENABLE_DEPRECATED_SPECIAL_OUTBOUNDS and
//                                the file's content, writes to both outputs, runs until killed.
//
// Knobs (environment):
//   FAKE_SINGBOX_RECORD=<path>       where the record goes (one JSON line per start);
//                                    "sing-box.record.jsonl" in the working directory otherwise
//   FAKE_SINGBOX_EXIT_AT_ONCE=<code> exit at once with that code
//   FAKE_SINGBOX_EXIT_AFTER_MS=<ms>  run that long, then exit with code 1 (an adapter that went away)
//   FAKE_SINGBOX_IGNORE_TERM=1       ignore SIGTERM
#include <nlohmann/json.hpp>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() < 3 || args[0] != "run" || args[1] != "-c") {
    std::fprintf(stderr, "usage: sing-box run -c <config.json>\n");
    return 2;
  }
  std::ifstream in(args[2], std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  char cwd[4096] = {};
  if (!::getcwd(cwd, sizeof cwd)) {
    cwd[0] = '\0';
  }
  const char* special = std::getenv("ENABLE_DEPRECATED_SPECIAL_OUTBOUNDS");
  nlohmann::json line = {{"pid", static_cast<int>(::getpid())},
                         {"arguments", args},
                         {"workingDirectory", cwd},
                         {"ENABLE_DEPRECATED_SPECIAL_OUTBOUNDS", special ? nlohmann::json(special) : nullptr},
                         {"config", content.str()}};
  auto recordPath = env("FAKE_SINGBOX_RECORD");
  if (recordPath.empty()) {
    recordPath = std::string(cwd) + "/sing-box.record.jsonl";
  }
  std::ofstream(recordPath, std::ios::app) << line.dump() << "\n";

  if (!env("FAKE_SINGBOX_EXIT_AT_ONCE").empty()) {
    std::fprintf(stderr, "FATAL[0000] fake sing-box: exiting at once\n");
    return std::atoi(env("FAKE_SINGBOX_EXIT_AT_ONCE").c_str());
  }
  const auto config = nlohmann::json::parse(content.str(), nullptr, false);
  if (!in || config.is_discarded() || !config.is_object()) {
    std::fprintf(stderr, "FATAL[0000] decode config at %s: not a JSON object\n", args[2].c_str());
    return 1;
  }
  // Like the real program: the "dns" and "block" outbounds need the variable.
  if (config.contains("outbounds") && config["outbounds"].is_array()) {
    for (const auto& outbound : config["outbounds"]) {
      const auto type = outbound.is_object() ? outbound.value("type", "") : "";
      if ((type == "dns" || type == "block") && (!special || std::string(special) != "true")) {
        std::fprintf(
            stderr,
            "FATAL[0000] legacy special outbounds are deprecated; set ENABLE_DEPRECATED_SPECIAL_OUTBOUNDS=true "
            "to keep them\n");
        return 1;
      }
    }
  }
  if (env("FAKE_SINGBOX_IGNORE_TERM") == "1") {
    ::signal(SIGTERM, SIG_IGN);
  }
  std::printf("INFO[0000] sing-box started (fake)\n");
  std::fflush(stdout);
  std::fprintf(stderr, "WARN[0000] tun: running without a device (fake)\nINFO[0000] inbound/tun[tun-in]: started\n");
  std::fflush(stderr);
  if (const auto after = env("FAKE_SINGBOX_EXIT_AFTER_MS"); !after.empty()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoll(after.c_str())));
    std::fprintf(stderr, "ERROR[0009] inbound/tun[tun-in]: tun device was removed (fake)\n");
    std::fprintf(stderr, "FATAL[0009] sing-box: the TUN interface went away (fake)\n");
    std::fflush(stderr);
    return 1;
  }
  while (true) {
    ::pause();
  }
}
