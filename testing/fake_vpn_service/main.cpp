// A stand-in for the outside VPN service: serves the service's pipe protocol
// over this platform's pipe transport, with real state and injectable faults.
//
//   fake_vpn_service [--socket-dir DIR] [--journal FILE] [--fault SPEC]...
//                    [--as-user NAME]
//
// SPEC is KIND[=ARG][@CMD]; without @CMD it applies to every command. Faults
// may also come from ZELK_FAKE_VPN_FAULTS, separated by commas. Kinds:
//   slow=MS        reply after MS milliseconds
//   close          close the connection without a reply
//   oversize       a reply longer than the pipe carries (9000 bytes)
//   exact          the normal reply padded to exactly 8191 bytes
//   malformed      a reply that is not JSON
//   array          a JSON array instead of an object
//   wrong-type     "success" as a text
//   refuse[=TEXT]  "success": false, with "error": TEXT when given
//   no-relay-listen  start the relay without listening on its port
//   busy           no free instance: every open is refused as busy
// Prints "ready" on standard output once it listens.

#include "foundation/pipe/socket_path_posix.h"

#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using nlohmann::json;

namespace {

// One parsed SPEC. The kind is not checked when it is stored; one that serve and main do not know
// simply has no effect.
struct Fault {
  std::string kind;
  std::string argument;
  std::string command;  // empty: every command
};

// Filled by main before the first client is accepted and only read after that, so the serving
// threads need no lock for it and faultsFor can hand out pointers into it.
std::vector<Fault> g_faults;
std::mutex g_journalMutex;
std::string g_journalPath;

// Does nothing without a journal path. The file is opened for each line and closed on return, so a
// line is written out before serve goes on to answer; the mutex keeps lines of parallel
// connections from mixing.
void journal(const std::string& line) {
  if (g_journalPath.empty()) {
    return;
  }
  std::lock_guard lock(g_journalMutex);
  std::ofstream out(g_journalPath, std::ios::app);
  out << line << '\n';
}

// Cuts from the right part inwards: "slow=200@connect" first loses "@connect" (command "connect"),
// then "=200" (argument "200"), leaving the kind "slow". Both searches take the first match, so an
// argument may contain '=' but not '@'.
Fault parseFault(const std::string& spec) {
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

// Keeps the order of g_faults, which matters to serve: there a later scripted reply replaces an
// earlier one. The pointers hold as long as g_faults is not changed.
std::vector<const Fault*> faultsFor(const std::string& command) {
  std::vector<const Fault*> found;
  for (const auto& fault : g_faults) {
    if (fault.command.empty() || fault.command == command) {
      found.push_back(&fault);
    }
  }
  return found;
}

// Compares the kind alone, so a command given with the fault is ignored: "busy@connect" counts
// like "busy".
bool hasGlobalFault(const std::string& kind) {
  for (const auto& fault : g_faults) {
    if (fault.kind == kind) {
      return true;
    }
  }
  return false;
}

// A TCP listener on 127.0.0.1 that accepts and drops connections, as the
// service's relay proxy does for a port probe.
class RelayListener {
 public:
  // Fills error and returns false on failure, leaving the object stopped. Call stop before
  // starting again: assigning to a std::thread that is still joinable ends the process.
  bool start(int port, std::string& error) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      error = std::strerror(errno);
      return false;
    }
    // The accept loop closes connections first, which can leave them in TIME_WAIT on this side;
    // with SO_REUSEADDR the port can still be bound again at once.
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd, 16) != 0) {
      // The text is built before close, which could change errno.
      error = "Cannot listen on port " + std::to_string(port) + ": " + std::strerror(errno);
      ::close(fd);
      return false;
    }
    _fd = fd;
    // The thread gets its own copy of the descriptor, so it never reads _fd, which stop resets
    // while the thread may still be running.
    _thread = std::thread([fd] {
      for (;;) {
        const int client = ::accept(fd, nullptr, nullptr);
        if (client < 0) {
          // These two errors concern a single call or connection, so the loop goes on. Any other
          // error, such as the one after shutdown in stop, ends the thread.
          if (errno == EINTR || errno == ECONNABORTED) {
            continue;
          }
          return;
        }
        ::close(client);
      }
    });
    return true;
  }

  // Can be called repeatedly; with _fd at -1 it returns at once. The shutdown is what wakes a
  // thread blocked in accept on Linux, since close alone does not, and without it the join would
  // wait forever.
  void stop() {
    if (_fd < 0) {
      return;
    }
    ::shutdown(_fd, SHUT_RDWR);
    ::close(_fd);
    _fd = -1;
    if (_thread.joinable()) {
      _thread.join();
    }
  }

  ~RelayListener() { stop(); }

 private:
  int _fd = -1;
  std::thread _thread;
};

// The service's memory between connections. A single mutex is held for the whole of handle,
// including the stop and start of the relay, so commands take effect one after another even though
// each connection has its own thread.
class ServiceState {
 public:
  json handle(const json& request, bool relayListens) {
    std::lock_guard lock(_mutex);
    const std::string command = request.value("cmd", "");
    if (command == "connect") {
      const json config = request.value("config", json::object());
      // The password and server address are only checked for being present and not empty; nothing
      // is dialled and neither is stored.
      if (!config.is_object() || config.value("password", "").empty() || config.value("server_ip", "").empty()) {
        return {{"success", false}, {"error", "Invalid connect configuration"}};
      }
      _connected = true;
      return {{"success", true}};
    }
    if (command == "disconnect") {
      _connected = false;
      return {{"success", true}};
    }
    if (command == "status") {
      return {{"success", true}, {"data", {{"status", _connected ? "connected" : "disconnected"}}}};
    }
    if (command == "set_kill_switch") {
      const json settings = request.value("settings", json());
      // A missing field reads as null and fails its type test, so all four must be there. The old
      // settings are replaced only after every check has passed.
      if (!settings.is_object() || !settings.value("enabled", json()).is_boolean() ||
          !settings.value("allow_lan", json()).is_boolean() || !settings.value("allowlist", json()).is_array() ||
          !settings.value("permitted_apps", json()).is_array()) {
        return {{"success", false}, {"error", "Invalid kill switch settings"}};
      }
      _killSwitch = settings;
      return {{"success", true}};
    }
    if (command == "get_kill_switch_status") {
      return {{"success", true}, {"data", {{"enabled", _killSwitch.value("enabled", false)}}}};
    }
    if (command == "start_relay_proxy") {
      const json config = request.value("config", json());
      if (!config.is_object() || !config.value("local_port", json()).is_number_integer()) {
        return {{"success", false}, {"error", "Invalid relay configuration"}};
      }
      // The old listener goes first, so that a restart on the same port can bind and start finds
      // no running thread.
      _relay.stop();
      std::string error;
      // With the no-relay-listen fault start is skipped, yet the relay is reported as running: a
      // client sees success and then finds the port closed. If a real start fails, the former
      // relay is already gone, hence the flag is cleared.
      if (relayListens && !_relay.start(config["local_port"].get<int>(), error)) {
        _relayRunning = false;
        return {{"success", false}, {"error", error}};
      }
      _relayRunning = true;
      return {{"success", true}};
    }
    if (command == "stop_relay_proxy") {
      _relay.stop();
      _relayRunning = false;
      return {{"success", true}};
    }
    if (command == "is_relay_proxy_running") {
      return {{"success", true}, {"running", _relayRunning}};
    }
    return {{"success", false}, {"error", "Unknown command"}};
  }

 private:
  std::mutex _mutex;
  bool _connected = false;
  json _killSwitch = {
      {"enabled", false}, {"allow_lan", true}, {"allowlist", json::array()}, {"permitted_apps", json::array()}};
  RelayListener _relay;
  bool _relayRunning = false;
};

ServiceState g_state;

// MSG_NOSIGNAL turns a client that has already left into an ignored error instead of a SIGPIPE
// that would end the whole process.
void sendReply(int fd, const std::string& reply) { ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL); }

// Handles one connection, which carries one request and one reply, and owns fd: each path closes
// it. It runs on its own detached thread.
void serve(int fd) {
  std::vector<char> buffer(1 << 16);
  // The socket is SOCK_SEQPACKET, so one recv yields one whole message and no loop is needed. Zero
  // or less means that the client left without sending, which is journaled as a probe.
  const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
  if (got <= 0) {
    journal("<probe>");
    ::close(fd);
    return;
  }
  const std::string text(buffer.data(), static_cast<std::size_t>(got));
  journal(text);

  json request;
  try {
    request = json::parse(text);
  } catch (const json::exception&) {
    sendReply(fd, json{{"success", false}, {"error", "Invalid request"}}.dump());
    ::close(fd);
    return;
  }
  // Valid JSON that is not an object gets an empty command, so it meets only the faults given
  // without "@CMD".
  const std::string command = request.is_object() ? request.value("cmd", "") : "";

  bool relayListens = true;
  std::optional<std::string> scripted;
  bool exact = false;
  // Faults apply in order and can combine. Each slow adds its wait, close ends the exchange there,
  // and the last scripted reply wins.
  for (const Fault* fault : faultsFor(command)) {
    if (fault->kind == "slow") {
      // The wait comes before the state's mutex is taken, so a slow command does not hold up other
      // connections.
      std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(fault->argument.c_str())));
    } else if (fault->kind == "close") {
      ::close(fd);
      return;
    } else if (fault->kind == "oversize") {
      scripted = json{{"success", true}, {"pad", std::string(9000, 'x')}}.dump();
    } else if (fault->kind == "malformed") {
      scripted = "{\"success\": tru";
    } else if (fault->kind == "array") {
      scripted = "[]";
    } else if (fault->kind == "wrong-type") {
      scripted = R"({"success":"yes"})";
    } else if (fault->kind == "refuse") {
      json refused = {{"success", false}};
      if (!fault->argument.empty()) {
        refused["error"] = fault->argument;
      }
      scripted = refused.dump();
    } else if (fault->kind == "no-relay-listen") {
      relayListens = false;
    } else if (fault->kind == "exact") {
      exact = true;
    }
  }

  std::string reply;
  // A scripted reply bypasses ServiceState, so a refused or malformed "connect" leaves the state
  // as it was. The close fault likewise returns before any change.
  if (scripted) {
    reply = *scripted;
  } else {
    json answer = request.is_object() ? g_state.handle(request, relayListens)
                                      : json{{"success", false}, {"error", "Invalid request"}};
    if (exact) {
      // Measures the reply with an empty pad first, since each 'x' then adds exactly one byte.
      // {"pad":"","success":true} has 25 bytes, so 8166 are added to reach 8191. A reply already
      // that long gets no padding.
      answer["pad"] = "";
      const auto base = answer.dump().size();
      answer["pad"] = std::string(base < 8191 ? 8191 - base : 0, 'x');
    }
    reply = answer.dump();
  }
  sendReply(fd, reply);
  ::close(fd);
}

void dropPrivileges(const std::string& user) {
  const passwd* entry = ::getpwnam(user.c_str());
  if (entry == nullptr) {
    std::cerr << "fake_vpn_service: no user " << user << "\n";
    std::exit(2);
  }
  // The order matters: once setuid has given up root, the process may no longer change its groups.
  if (::setgroups(0, nullptr) != 0 || ::setgid(entry->pw_gid) != 0 || ::setuid(entry->pw_uid) != 0) {
    std::cerr << "fake_vpn_service: cannot become " << user << ": " << std::strerror(errno) << "\n";
    std::exit(2);
  }
}

}  // namespace

int main(int argc, char** argv) {
  zelk::pipe::PipeSettings settings = zelk::pipe::PipeSettings::fromEnvironment();
  std::string asUser;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Advances the loop's own index, so the value is not read again as an option.
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::cerr << "fake_vpn_service: " << arg << " needs a value\n";
        std::exit(2);
      }
      return argv[++i];
    };
    if (arg == "--socket-dir") {
      settings.socketDirectory = next();
    } else if (arg == "--journal") {
      g_journalPath = next();
    } else if (arg == "--fault") {
      g_faults.push_back(parseFault(next()));
    } else if (arg == "--as-user") {
      asUser = next();
    } else {
      std::cerr << "fake_vpn_service: unknown option " << arg << "\n";
      return 2;
    }
  }
  // These come after the faults of the command line, so among scripted replies for the same
  // command the environment's wins.
  if (const char* env = std::getenv("ZELK_FAKE_VPN_FAULTS"); env != nullptr) {
    std::stringstream list(env);
    std::string spec;
    while (std::getline(list, spec, ',')) {
      if (!spec.empty()) {
        g_faults.push_back(parseFault(spec));
      }
    }
  }
  // Must precede the directory and socket steps, so that both are made with the chosen user's
  // rights. The journal, too, is first opened after this.
  if (!asUser.empty()) {
    dropPrivileges(asUser);
  }

  const std::string directory = zelk::pipe::socketDirectoryFor(settings);
  std::string error;
  if (!zelk::pipe::preparePrivateDirectory(directory, error)) {
    std::cerr << "fake_vpn_service: " << error << "\n";
    return 1;
  }
  const std::string path = zelk::pipe::socketPathFor(settings);
  struct stat existing {};
  // A socket file left by an earlier run would make bind fail. Anything else at that path is left
  // alone, and bind then reports it.
  if (::lstat(path.c_str(), &existing) == 0 && S_ISSOCK(existing.st_mode)) {
    ::unlink(path.c_str());
  }

  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Equal length is refused too, because the copy below includes the terminating zero.
  if (path.size() >= sizeof(address.sun_path)) {
    std::cerr << "fake_vpn_service: socket path too long: " << path << "\n";
    return 1;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int listener = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  const bool busy = hasGlobalFault("busy");
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(listener, busy ? 0 : 64) != 0) {
    std::cerr << "fake_vpn_service: cannot listen on " << path << ": " << std::strerror(errno) << "\n";
    return 1;
  }

  int filler = -1;
  if (busy) {
    // One queued connection fills a backlog of 0; nothing is ever accepted.
    filler = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (filler < 0 || ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
      std::cerr << "fake_vpn_service: cannot fill the backlog: " << std::strerror(errno) << "\n";
      return 1;
    }
  }

  // Printed after listen, and flushed by endl, so whoever waits for the line can connect at once.
  std::cout << "ready" << std::endl;

  if (busy) {
    for (;;) {
      ::pause();
    }
  }
  for (;;) {
    const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      if (errno == EINTR || errno == ECONNABORTED) {
        continue;
      }
      std::cerr << "fake_vpn_service: accept failed: " << std::strerror(errno) << "\n";
      return 1;
    }
    std::thread(serve, client).detach();
  }
}
