// Stand-in for the xray program, for tests and the local demo.
//
//   xray run -c <config.json>     reads and checks the document, serves SOCKS5 without
//                                 authentication on the "in_proxy" inbound (CONNECT goes out
//                                 directly, its bytes count as the "proxy" outbound's traffic)
//                                 and the statistics on the "api" inbound; runs until killed.
//   xray api statssys --server=H:P      prints the running instance's system statistics
//   xray api statsquery --server=H:P    prints its traffic counters
//
// Knobs (environment of "run"):
//   FAKE_XRAY_EXIT_AT_ONCE=<code>   exit at once with that code
//   FAKE_XRAY_STDOUT=<text>         printed on standard output after start
//   FAKE_XRAY_STDERR=<text>         printed on error output after start
//   FAKE_XRAY_STDERR_BYTES=<n>      n bytes of noise on error output before serving
//   FAKE_XRAY_API_DELAY_MS=<ms>     the statistics port opens this late
//   FAKE_XRAY_API_SLOW_MS=<ms>      every statistics answer waits this long
//   FAKE_XRAY_VALUE_AS_TEXT=1       counters' "value" written as text
//   FAKE_XRAY_STATSSYS_FILE / FAKE_XRAY_STATSQUERY_FILE=<path>
//                                   answer with that file's content (read at every query)
//   FAKE_XRAY_IGNORE_TERM=1         ignore SIGTERM
//
// Knobs (environment of "api"):
//   FAKE_XRAY_STATSSYS_FAILURES_FILE=<path>
//                                   the file holds "<n>" or "<n> hang": the next n statssys
//                                   queries fail with an error text, or hang for a minute;
//                                   each failure counts the file down
//   FAKE_XRAY_RECORD=<path>         append one JSON line per start: arguments, working
//                                   directory, the document's permission bits and content
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using nlohmann::json;

// Byte totals since the process started. They are atomic because every connection has its own
// thread, and the relays add to them while statistics answers read them.
std::atomic<long long> gUplink{0};
std::atomic<long long> gDownlink{0};
std::atomic<long long> gApiDownlink{0};
// Taken from the steady clock, so a change of the system time does not disturb the reported
// uptime.
const auto gStarted = std::chrono::steady_clock::now();

// An unset variable and an empty one look the same to callers, so setting a knob to nothing turns
// it off.
std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The fallback covers only an unset or empty variable; text without a leading number gives 0.
long long envNumber(const char* name, long long fallback = 0) {
  const auto text = env(name);
  return text.empty() ? fallback : std::atoll(text.c_str());
}

void sleepMs(long long ms) {
  if (ms > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
}

// send may take only part of the data, so the loop goes on with the rest. False means that the
// peer is gone or the send failed, with an unknown part delivered.
bool writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const auto sent = ::send(fd, data, size, MSG_NOSIGNAL);
    if (sent <= 0) {
      return false;
    }
    data += sent;
    size -= static_cast<size_t>(sent);
  }
  return true;
}

// TCP keeps no message borders, so one field may arrive in several pieces. False means that the
// stream ended or failed first. A size of 0 succeeds without reading.
bool readExactly(int fd, unsigned char* buffer, size_t size) {
  size_t got = 0;
  while (got < size) {
    const auto n = ::recv(fd, buffer + got, size - got, 0);
    if (n <= 0) {
      return false;
    }
    got += static_cast<size_t>(n);
  }
  return true;
}

// Takes an IPv4 address in dotted form; a name such as "localhost" fails in inet_pton and gives
// -1. The caller owns the returned descriptor.
int listenOn(const std::string& host, int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1 ||
      ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 64) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Resolves names as well as addresses. The family is left open, so IPv4 and IPv6 results are tried
// in the order given until one connects. Returns -1 if none does.
int connectTo(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* results = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &results) != 0) {
    return -1;
  }
  int fd = -1;
  for (auto* entry = results; entry; entry = entry->ai_next) {
    fd = ::socket(entry->ai_family, entry->ai_socktype, entry->ai_protocol);
    if (fd >= 0 && ::connect(fd, entry->ai_addr, entry->ai_addrlen) == 0) {
      break;
    }
    if (fd >= 0) {
      ::close(fd);
    }
    // Forgets the closed descriptor, so that running out of addresses returns -1 and not a stale
    // number.
    fd = -1;
  }
  ::freeaddrinfo(results);
  return fd;
}

// Copies bytes both ways until either side ends or fails, then returns; the caller closes both
// sockets. Slot 0 is the client and slot 1 the target, so 1 - i is always the other side.
void relay(int client, int target) {
  char buffer[16384];
  pollfd fds[2] = {{client, POLLIN, 0}, {target, POLLIN, 0}};
  while (::poll(fds, 2, -1) > 0) {
    for (int i = 0; i < 2; ++i) {
      // Hang-ups and errors are handled too: recv then returns what is left, or 0 or less, which
      // ends the relay. If they were skipped, poll would return at once again and again.
      if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
        const auto n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
          return;
        }
        if (!writeAll(fds[1 - i].fd, buffer, static_cast<size_t>(n))) {
          return;
        }
        (i == 0 ? gUplink : gDownlink) += n;
      }
    }
  }
}

// Speaks the server side of SOCKS5 for one connection and owns the client socket: greeting, method
// choice, request, reply, then relay until one side ends.
void serveSocks(int client) {
  unsigned char head[2];
  unsigned char methods[255];
  // The second byte is the number of offered methods, at most 255, so the list fits the buffer. It
  // has to be read off the stream even though its content is not looked at, or the request would
  // start in the wrong place.
  if (!readExactly(client, head, 2) || head[0] != 5 || !readExactly(client, methods, head[1])) {
    ::close(client);
    return;
  }
  const unsigned char noAuth[2] = {5, 0};
  writeAll(client, reinterpret_cast<const char*>(noAuth), 2);
  // Version, command, a reserved byte and the address type. The length of what follows depends on
  // the type: 4 bytes for type 1, a length byte and a name for type 3, 16 bytes for type 4. Each
  // becomes text, as connectTo expects.
  unsigned char request[4];
  if (!readExactly(client, request, 4)) {
    ::close(client);
    return;
  }
  std::string host;
  if (request[3] == 1) {
    unsigned char ip[4];
    readExactly(client, ip, 4);
    char text[INET_ADDRSTRLEN];
    ::inet_ntop(AF_INET, ip, text, sizeof text);
    host = text;
  } else if (request[3] == 3) {
    unsigned char length = 0;
    readExactly(client, &length, 1);
    std::string name(length, '\0');
    readExactly(client, reinterpret_cast<unsigned char*>(name.data()), length);
    host = name;
  } else if (request[3] == 4) {
    unsigned char ip[16];
    readExactly(client, ip, 16);
    char text[INET6_ADDRSTRLEN];
    ::inet_ntop(AF_INET6, ip, text, sizeof text);
    host = text;
  }
  unsigned char portBytes[2];
  readExactly(client, portBytes, 2);
  // The high byte comes first: 1 and 187 give 1 * 256 + 187 = 443.
  const int port = portBytes[0] * 256 + portBytes[1];
  // Success, followed by an IPv4 bound address and port that are all zero. On failure only the
  // second byte is changed.
  unsigned char reply[10] = {5, 0, 0, 1, 0, 0, 0, 0, 0, 0};
  const int target = request[1] == 1 ? connectTo(host, port) : -1;
  if (target < 0) {
    // Command 1 is CONNECT. Any failure to reach the target is reported as 5, connection refused;
    // other commands get 7, command not supported.
    reply[1] = request[1] == 1 ? 5 : 7;
    writeAll(client, reinterpret_cast<const char*>(reply), sizeof reply);
    std::printf("[Warning] proxy/socks: failed to dial tcp %s:%d\n", host.c_str(), port);
    std::fflush(stdout);
    ::close(client);
    return;
  }
  writeAll(client, reinterpret_cast<const char*>(reply), sizeof reply);
  relay(client, target);
  ::close(target);
  ::close(client);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Builds the text that "xray api" prints. A file named by the knob is passed on unchanged, without
// a check that it is JSON.
std::string statsAnswer(const std::string& command) {
  if (command == "statssys") {
    const auto file = env("FAKE_XRAY_STATSSYS_FILE");
    if (!file.empty()) {
      return readFile(file);
    }
    const auto uptime =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - gStarted).count();
    // Fixed figures apart from Uptime, and consistent with each other: 51200 Mallocs less 40960
    // Frees are the 10240 LiveObjects.
    json answer = json::object();
    answer["NumGoroutine"] = 24;
    answer["NumGC"] = 3;
    answer["Alloc"] = 4194304;
    answer["TotalAlloc"] = 8388608;
    answer["Sys"] = 16777216;
    answer["Mallocs"] = 51200;
    answer["Frees"] = 40960;
    answer["LiveObjects"] = 10240;
    answer["PauseTotalNs"] = 250000;
    answer["Uptime"] = uptime;
    return answer.dump(2) + "\n";
  }
  if (command == "statsquery") {
    const auto file = env("FAKE_XRAY_STATSQUERY_FILE");
    if (!file.empty()) {
      return readFile(file);
    }
    const bool asText = env("FAKE_XRAY_VALUE_AS_TEXT") == "1";
    // The same count as a number or as text: 5 or "5".
    auto value = [asText](long long n) { return asText ? json(std::to_string(n)) : json(n); };
    json stat = json::array();
    stat.push_back({{"name", "inbound>>>api>>>traffic>>>downlink"}, {"value", value(gApiDownlink.load())}});
    stat.push_back({{"name", "outbound>>>proxy>>>traffic>>>uplink"}, {"value", value(gUplink.load())}});
    stat.push_back({{"name", "outbound>>>proxy>>>traffic>>>downlink"}, {"value", value(gDownlink.load())}});
    return json{{"stat", stat}}.dump(2) + "\n";
  }
  return "unknown command: " + command + "\n";
}

// Serves one query of the private exchange with apiQuery: a command line in, the answer out, then
// close. The close marks the end of the answer, as no length is sent.
void serveApi(int client) {
  std::string command;
  char c = 0;
  // Reads byte by byte up to the newline, and stops at 64 characters so that a client sending no
  // newline cannot make the text grow without end.
  while (command.size() < 64 && ::recv(client, &c, 1, 0) == 1 && c != '\n') {
    command.push_back(c);
  }
  sleepMs(envNumber("FAKE_XRAY_API_SLOW_MS"));
  const auto answer = statsAnswer(command);
  // Counted after the answer is built, so a query shows the total without itself; the very first
  // one reports 0 for the api downlink.
  gApiDownlink += static_cast<long long>(answer.size());
  writeAll(client, answer.data(), answer.size());
  ::close(client);
}

// Hands each accepted socket to a thread of its own, and serve must close it. A slow client
// therefore does not hold up the others.
[[noreturn]] void acceptLoop(int listener, void (*serve)(int)) {
  while (true) {
    const int client = ::accept(listener, nullptr, nullptr);
    if (client >= 0) {
      std::thread(serve, client).detach();
    }
  }
}

[[noreturn]] void failStart(const std::string& path, const std::string& reason) {
  std::printf("Failed to start: main: failed to load config files: [%s] > %s\n", path.c_str(), reason.c_str());
  std::fflush(stdout);
  std::exit(23);
}

// Returns the first inbound with this tag and an integer port, so callers can read the port
// without checking it again. The pointer leads into config, which must outlive it unchanged.
const json* findInbound(const json& config, const char* tag) {
  const auto inbounds = config.find("inbounds");
  if (inbounds == config.end() || !inbounds->is_array()) {
    return nullptr;
  }
  for (const auto& inbound : *inbounds) {
    if (inbound.is_object() && inbound.value("tag", "") == tag && inbound.contains("port") &&
        inbound["port"].is_number_integer()) {
      return &inbound;
    }
  }
  return nullptr;
}

void record(const std::vector<std::string>& args, const std::string& configPath) {
  const auto path = env("FAKE_XRAY_RECORD");
  if (path.empty()) {
    return;
  }
  char cwd[4096] = {};
  if (!::getcwd(cwd, sizeof cwd)) {
    cwd[0] = '\0';
  }
  struct stat info {};
  // Only the permission bits are kept, and JSON shows them in decimal: 0600 appears as 384. A file
  // that cannot be examined gives -1.
  const int mode = ::stat(configPath.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 0777) : -1;
  json line = {{"pid", static_cast<int>(::getpid())},
               {"arguments", args},
               {"workingDirectory", cwd},
               {"configMode", mode},
               {"config", readFile(configPath)}};
  // The temporary stream closes at the end of this statement, so the line is written out before
  // run goes on.
  std::ofstream(path, std::ios::app) << line.dump() << "\n";
}

// Checks everything before it opens a port, so a refused document never leaves a listener behind.
// Past that point it returns only if a port cannot be opened.
int run(const std::vector<std::string>& args) {
  if (args.size() < 3 || args[1] != "-c") {
    std::fprintf(stderr, "usage: xray run -c <config.json>\n");
    return 2;
  }
  const auto& path = args[2];
  // Comes before every check and knob, so starts that fail or exit at once are recorded too.
  record(args, path);
  if (!env("FAKE_XRAY_EXIT_AT_ONCE").empty()) {
    std::printf("fake xray: exiting at once\n");
    return static_cast<int>(envNumber("FAKE_XRAY_EXIT_AT_ONCE", 1));
  }
  if (env("FAKE_XRAY_IGNORE_TERM") == "1") {
    ::signal(SIGTERM, SIG_IGN);
  }
  const auto text = readFile(path);
  // With exceptions turned off, bad JSON yields a discarded value, which is tested next.
  json config = json::parse(text, nullptr, false);
  if (config.is_discarded() || !config.is_object()) {
    failStart(path, "invalid JSON");
  }
  const auto* socks = findInbound(config, "in_proxy");
  const auto* api = findInbound(config, "api");
  if (!socks || socks->value("protocol", "") != "socks" || !api) {
    failStart(path, "the \"in_proxy\" socks inbound and the \"api\" inbound are required");
  }
  bool hasProxy = false;
  if (config.contains("outbounds") && config["outbounds"].is_array()) {
    for (const auto& outbound : config["outbounds"]) {
      hasProxy =
          hasProxy || (outbound.is_object() && outbound.value("tag", "") == "proxy" && outbound.contains("protocol"));
    }
  }
  if (!hasProxy) {
    failStart(path, "no outbound tagged \"proxy\"");
  }

  // Each round writes 127 letters and a newline, so the amount is rounded up to a multiple of 128:
  // 1000 asks for 8 rounds, 1024 bytes. If the parent leaves a piped error output unread, the
  // writes block once the pipe is full, and no port opens.
  if (const auto noise = envNumber("FAKE_XRAY_STDERR_BYTES"); noise > 0) {
    const std::string line(127, 'e');
    for (long long written = 0; written < noise; written += 128) {
      std::fprintf(stderr, "%s\n", line.c_str());
    }
    std::fflush(stderr);
  }
  // Opened before the "started" line is printed, so a reader of that line can already connect to
  // the SOCKS port.
  const int socksListener = listenOn(socks->value("listen", "127.0.0.1"), (*socks)["port"].get<int>());
  if (socksListener < 0) {
    std::printf("Failed to start: app/proxyman/inbound: failed to listen TCP on %d\n", (*socks)["port"].get<int>());
    std::fflush(stdout);
    return 23;
  }
  std::printf("Xray 1.8.24 (fake) started\n");
  if (const auto out = env("FAKE_XRAY_STDOUT"); !out.empty()) {
    std::printf("%s\n", out.c_str());
  }
  std::fflush(stdout);
  if (const auto err = env("FAKE_XRAY_STDERR"); !err.empty()) {
    std::fprintf(stderr, "%s\n", err.c_str());
    std::fflush(stderr);
  }
  // SOCKS gets its own thread because the main thread still has to wait out the delay below and
  // then serve statistics. During the delay the proxy works while the statistics port refuses
  // connections.
  std::thread(acceptLoop, socksListener, serveSocks).detach();

  sleepMs(envNumber("FAKE_XRAY_API_DELAY_MS"));
  const int apiListener = listenOn(api->value("listen", "127.0.0.1"), (*api)["port"].get<int>());
  if (apiListener < 0) {
    std::printf("Failed to start: app/proxyman/inbound: failed to listen TCP on %d\n", (*api)["port"].get<int>());
    std::fflush(stdout);
    return 23;
  }
  // Keeps the main thread here for good; returning from main would end the process and the
  // detached threads with it.
  acceptLoop(apiListener, serveApi);
}

// One failure of the schedule in FAKE_XRAY_STATSSYS_FAILURES_FILE, when one is due.
bool failScheduledQuery() {
  const auto path = env("FAKE_XRAY_STATSSYS_FAILURES_FILE");
  if (path.empty()) {
    return false;
  }
  std::istringstream schedule(readFile(path));
  long long due = 0;
  std::string how;
  // A missing or empty file, or a count of 0, means that no failure is due, and the query goes
  // ahead.
  if (!(schedule >> due) || due <= 0) {
    return false;
  }
  schedule >> how;
  // Counts down before the hang, so a query killed while hanging is still used up. "2 hang"
  // becomes "1 hang", then "0 hang", after which queries succeed again.
  std::ofstream(path, std::ios::trunc) << (due - 1) << (how.empty() ? "" : " " + how) << "\n";
  if (how == "hang") {
    sleepMs(60000);
  }
  std::fprintf(stderr, "failed to get system stats: rpc error: code = Unavailable desc = fake failure\n");
  return true;
}

// The client side of serveApi: sends the command with a newline, collects the answer until the
// server closes, and prints it unchanged. Returns 2 for wrong usage and 1 for a failed query.
int apiQuery(const std::vector<std::string>& args) {
  std::string server = "127.0.0.1:8080";
  for (const auto& arg : args) {
    // Matches only at the start of the argument; the prefix has 9 characters. If the option is
    // repeated, the last one counts.
    if (arg.rfind("--server=", 0) == 0) {
      server = arg.substr(9);
    }
  }
  if (args.size() < 2 || (args[1] != "statssys" && args[1] != "statsquery")) {
    std::fprintf(stderr, "usage: xray api statssys|statsquery --server=H:P\n");
    return 2;
  }
  // Tested before any connection is made, so a scheduled failure needs no running instance. A
  // statsquery does not use up the schedule.
  if (args[1] == "statssys" && failScheduledQuery()) {
    return 1;
  }
  const auto colon = server.rfind(':');
  const int fd =
      colon == std::string::npos ? -1 : connectTo(server.substr(0, colon), std::atoi(server.c_str() + colon + 1));
  if (fd < 0) {
    std::fprintf(stderr, "failed to dial %s: connection refused\n", server.c_str());
    return 1;
  }
  const auto request = args[1] + "\n";
  writeAll(fd, request.data(), request.size());
  std::string answer;
  char buffer[4096];
  ssize_t n = 0;
  while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
    answer.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  std::fwrite(answer.data(), 1, answer.size(), stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Drops the program's name, so args[0] is the subcommand and run and apiQuery find their own
  // arguments from args[1] on.
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "run") {
    return run(args);
  }
  if (!args.empty() && args[0] == "api") {
    return apiQuery(args);
  }
  if (!args.empty() && args[0] == "version") {
    std::printf("Xray 1.8.24 (fake)\n");
    return 0;
  }
  std::fprintf(stderr, "usage: xray run -c <config.json> | xray api statssys|statsquery --server=H:P\n");
  return 2;
}
