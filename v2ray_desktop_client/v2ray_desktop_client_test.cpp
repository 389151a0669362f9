/*
 * Drives the client against fake xray and sing-box programs that run as real child processes,
 * while the client's waits and its poll run on a virtual clock. Environment variables steer the
 * fakes, and each start they make is appended as a JSON line that the tests read back; the
 * client's callbacks fill two vectors of logs and statuses. Two kinds of time therefore meet:
 * virtual time moves only when a test advances it, and process work takes real time. A test first
 * waits in real time for what a step depends on, then moves the virtual clock past that step; the
 * other way round, the clock outruns the programs. The last test needs none of this and checks
 * text forms alone.
 */
#include "v2ray_desktop_client/v2ray_desktop_client.h"

#include "foundation/time/clock.h"
#include "testing/support/task_helpers.h"
#include "testing/support/loopback.h"
#include "v2ray_desktop_client/parser/v2ray_parser.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace zelk::v2ray {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

using zelk::testing::freeLoopbackPort;
using zelk::testing::throughSocks;

// The stand-ins are real processes and every reading starts two more: on a loaded machine
// (the whole suite under sanitizers) real time runs slow, so waits that end as soon as their
// condition holds may take long before they give up.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 20s) {
  return testing::waitUntil(condition, limit);
}

// Signal 0 delivers nothing and only asks whether the pid exists. A process that has ended but is
// not yet reaped still counts as existing, so this turns true only after the reaping too.
bool processGone(int pid) {
  return eventually([pid] { return ::kill(pid, 0) != 0; });
}

// Echoes back whatever one connection sends, then closes.
class EchoServer {
 public:
  // Binds and listens before the thread starts, so a client can connect as soon as the constructor
  // returns; the connection waits in the backlog until accept takes it.
  EchoServer() : _port(freeLoopbackPort()) {
    _listener = ::socket(AF_INET, SOCK_STREAM, 0);
    // Lets the bind succeed although an earlier connection on the same port may still linger in
    // TIME_WAIT.
    int one = 1;
    ::setsockopt(_listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(_port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(_listener, 4);
    _thread = std::thread([this] {
      const int client = ::accept(_listener, nullptr, nullptr);
      // The destructor's shutdown makes a pending accept fail, which is how the thread ends when
      // no client ever came.
      if (client < 0) {
        return;
      }
      char buffer[4096];
      // One read only: the message must fit in 4096 bytes and arrive in one piece, otherwise just
      // its first part is echoed.
      ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
      // The bytes go back twice, so the two directions differ: 15 bytes in give 30 bytes out, and
      // a test can tell upload from download.
      if (n > 0) {
        ::send(client, buffer, static_cast<size_t>(n), MSG_NOSIGNAL);
        ::send(client, buffer, static_cast<size_t>(n), MSG_NOSIGNAL);
      }
      ::close(client);
    });
  }
  // The shutdown comes first because it wakes an accept that is still blocked; without it the join
  // below could wait forever when nobody connected.
  ~EchoServer() {
    ::shutdown(_listener, SHUT_RDWR);
    ::close(_listener);
    // Destroying a std::thread that is still joinable terminates the program, so the join cannot
    // be left out.
    _thread.join();
  }
  [[nodiscard]] int port() const { return _port; }

 private:
  int _port;
  int _listener = -1;
  std::thread _thread;
};

// How a tracked task ended, shared between the running coroutine and the test. An empty error
// means success only once done is true; before that it says nothing.
struct Outcome {
  bool done = false;
  std::optional<std::string> error;
};

// Both parameters are taken by value, so they live in the coroutine's frame and stay valid after
// the caller has returned.
QCoro::Task<> capture(QCoro::Task<> task, std::shared_ptr<Outcome> outcome) {
  try {
    co_await std::move(task);
  } catch (const std::exception& error) {
    outcome->error = error.what();
  }
  // Reached on success and after a caught exception alike, and set last, so whoever sees done also
  // sees the final error.
  outcome->done = true;
}

// Runs a task without waiting for it. The coroutine starts at once, up to its first real
// suspension, and goes on after the local handle is gone; the returned outcome is the only link to
// it.
std::shared_ptr<Outcome> track(QCoro::Task<> task) {
  auto outcome = std::make_shared<Outcome>();
  [[maybe_unused]] auto runner = capture(std::move(task), outcome);
  return outcome;
}

// Fits the settings' directory hook, which has to return a task. An empty value plays the case of
// an unknown directory.
QCoro::Task<std::optional<QString>> fixedDirectory(std::optional<QString> directory) { co_return directory; }

// Reads one JSON value per line. A file that cannot be opened gives an empty list, so tests can
// poll this before the program has written anything.
std::vector<json> readRecords(const QString& path) {
  std::vector<json> records;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    return records;
  }
  for (const auto& line : file.readAll().split('\n')) {
    // The newline at the end of the file yields an empty last piece, which is no record.
    if (!line.isEmpty()) {
      records.push_back(json::parse(line.toStdString()));
    }
  }
  return records;
}

// Returns void because ASSERT_TRUE needs that. A failed assertion leaves only this function, and
// the calling test goes on.
void writeFile(const QString& path, const QByteArray& content) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(content);
}

// The variables that steer the fake programs. They sit in the test process's own environment and
// are inherited by the children, so TearDown clears the whole list; a new variable must be added
// here or it stays set for the tests that follow.
const char* kKnobs[] = {"FAKE_XRAY_RECORD",         "FAKE_SINGBOX_RECORD",       "FAKE_XRAY_EXIT_AT_ONCE",
                        "FAKE_XRAY_STDOUT",         "FAKE_XRAY_STDERR",          "FAKE_XRAY_STDERR_BYTES",
                        "FAKE_XRAY_API_DELAY_MS",   "FAKE_XRAY_API_SLOW_MS",     "FAKE_XRAY_VALUE_AS_TEXT",
                        "FAKE_XRAY_STATSSYS_FILE",  "FAKE_XRAY_STATSQUERY_FILE", "FAKE_XRAY_IGNORE_TERM",
                        "FAKE_SINGBOX_IGNORE_TERM", "FAKE_SINGBOX_EXIT_AT_ONCE", "FAKE_XRAY_STATSSYS_FAILURES_FILE"};

// Notes the addresses instead of touching the machine's proxy settings. Since apply finishes
// without suspending, a call the client detaches is already recorded when setSystemProxy returns.
class RecordingProxyControl final : public SystemProxyControl {
 public:
  QCoro::Task<> apply(QString address, std::function<void(const QString&)>) override {
    applied.push_back(address);
    co_return;
  }
  std::vector<QString> applied;
};

// Gives each test its own directory, ports, clock and record files. The client is not made in
// SetUp, so a test can change settings, environment and files first and then call makeClient.
class TunnelClient : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(_tmp.isValid());
    dir = _tmp.path();
    // The client builds the program paths from its directory, so the fakes have to lie there under
    // the names of the real programs.
    ASSERT_TRUE(QFile::link(ZELK_FAKE_XRAY, dir + "/xray"));
    ASSERT_TRUE(QFile::link(ZELK_FAKE_SINGBOX, dir + "/sing-box"));
    // A copy rather than a link, because the client rewrites this file during a start and the
    // source asset must stay as it is.
    ASSERT_TRUE(QFile::copy(qEnvironmentVariable("ZELK_SOURCE_DIR") + "/v2ray_desktop_client/assets/tun.json",
                            dir + "/tun.json"));
    // The copy takes over the asset's permissions, which can be read-only in a source tree, and
    // the rewrite would then fail.
    QFile::setPermissions(dir + "/tun.json", QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    socksPort = freeLoopbackPort();
    apiPort = freeLoopbackPort();
    qputenv("FAKE_XRAY_RECORD", (dir + "/xray.record.jsonl").toUtf8());
    qputenv("FAKE_SINGBOX_RECORD", (dir + "/sing-box.record.jsonl").toUtf8());
    // Captures the path by value, so the hook does not depend on the fixture object.
    settings.executableDirectory = [d = dir] { return fixedDirectory(d); };
    // Must name the port that document() puts into the API inbound: the client checks this address
    // for a free port and directs its statistics commands to it.
    settings.apiServer = QString("127.0.0.1:%1").arg(apiPort);
  }

  void TearDown() override {
    // Let every sleep still pending on the virtual clock run out, so no step stays suspended.
    if (client) {
      // Run to completion, so the fake programs have ended before the temporary directory goes
      // away.
      testing::runTask(client->stopV2Ray());
    }
    // Eight seconds exceed the longest chain of waits in a default start, 3 s after xray plus 2 s
    // after sing-box.
    advance(8000ms, 1000ms);
    client.reset();
    for (const char* knob : kKnobs) {
      qunsetenv(knob);
    }
  }

  // The settings are copied here, so later changes to them have no effect on this client. The null
  // launcher makes the client build its own on the virtual clock. Calling this again constructs
  // the new client before the old one is destroyed.
  void makeClient() {
    client = std::make_unique<V2rayDesktopClient>([this](const QString& text) { logs.push_back(text); },
                                                  [this](const V2rayStatus& status) { statuses.push_back(status); },
                                                  settings, clock, nullptr, proxyControl);
  }

  // xray's document for a link, its two local ports moved to free ones.
  QString document(const QString& link) const {
    V2rayParser parser;
    parser.parseNow(link);
    auto config = json::parse(parser.json().toStdString());
    // Relies on the order the parser writes: the SOCKS inbound first, the statistics API inbound
    // second.
    config["inbounds"][0]["port"] = socksPort;
    config["inbounds"][1]["port"] = apiPort;
    // The API inbound carries its port twice, and both places have to agree.
    config["inbounds"][1]["settings"]["port"] = apiPort;
    return QString::fromStdString(config.dump(2));
  }

  // Moves virtual time in small steps and runs the event loop for 10 ms of real time after each,
  // so that a step woken by one timer can set its next before time moves on. Only whole steps are
  // taken: a total of 2500 ms in steps of 1000 ms would move 3000 ms.
  void advance(std::chrono::milliseconds total, std::chrono::milliseconds step = 250ms) {
    for (std::chrono::milliseconds passed{0}; passed < total; passed += step) {
      clock.advance(step);
      testing::pumpFor(10ms);
    }
  }

  // Real time until xray's statistics port takes connections: moving virtual time on does not
  // make a stand-in that is slow to start (a loaded machine) answer any sooner.
  [[nodiscard]] bool apiReady() const {
    return eventually(
        [port = apiPort] {
          const int fd = zelk::testing::connectLoopback(port);
          // Each try opens a new descriptor, so a successful one is closed at once; only the fact
          // that it connected matters.
          if (fd >= 0) {
            ::close(fd);
          }
          return fd >= 0;
        },
        20s);
  }

  // Holds one record for each "run" start. The statistics commands start the same program but add
  // no record, which is why tests can count sessions by the size.
  [[nodiscard]] std::vector<json> xrayRecords() const { return readRecords(dir + "/xray.record.jsonl"); }
  [[nodiscard]] std::vector<json> singBoxRecords() const { return readRecords(dir + "/sing-box.record.jsonl"); }

  // Position of the first log entry containing the text, or -1. When two positions are compared
  // for order, an absent text would count as the earliest, so its presence needs a check of its
  // own.
  [[nodiscard]] int logIndex(const QString& text) const {
    for (std::size_t i = 0; i < logs.size(); ++i) {
      if (logs[i].contains(text)) {
        return static_cast<int>(i);
      }
    }
    return -1;
  }

  [[nodiscard]] bool logged(const QString& text) const { return logIndex(text) >= 0; }

  // Starts and waits for the whole start: xray, first reading, sing-box, its wait.
  std::shared_ptr<Outcome> startFully(const QString& config) {
    auto outcome = track(client->startV2Ray(config));
    // Accepting a finished outcome as well lets a failed start end the wait at once instead of
    // using up the 20 s limit.
    EXPECT_TRUE(eventually([&] { return client->holdsXray() || outcome->done; }));
    // The vector may hold statuses of an earlier run, so growth is checked and not mere presence.
    const auto readings = statuses.size();
    // The poll is set up after 1 s and ticks 1 s later, so the first reading is due at 2 s.
    advance(2000ms);
    EXPECT_TRUE(eventually([&] { return statuses.size() > readings; }));
    // Completes the 3 s wait after xray, upon which sing-box is started.
    advance(1000ms);
    EXPECT_TRUE(eventually([&] { return client->holdsSingBox() || outcome->done; }));
    // Covers the 2 s wait after sing-box with 500 ms to spare. A full start thus uses 5500 ms of
    // virtual time in all.
    advance(2500ms);
    EXPECT_TRUE(eventually([&] { return outcome->done; }));
    return outcome;
  }

  QTemporaryDir _tmp;
  QString dir;
  int socksPort = 0;
  int apiPort = 0;
  // Stands still unless a test advances it, so no tick or wait can pass during a real-time wait.
  time::VirtualClock clock;
  V2rayClientSettings settings;
  // Shared with the client, so the test can read the recorded addresses while the client uses the
  // object.
  std::shared_ptr<RecordingProxyControl> proxyControl = std::make_shared<RecordingProxyControl>();
  std::vector<QString> logs;
  std::vector<V2rayStatus> statuses;
  // Declared last and so destroyed first, while the clock it refers to and the vectors its
  // callbacks write to still exist.
  std::unique_ptr<V2rayDesktopClient> client;
};

// The host vpn.example.com is the part the client copies into the DNS rule of tun.json; a test
// looks for it there.
const QString kLink =
    "vless://uid@vpn.example.com:443?type=tcp&security=reality&pbk=K&sid=S&sni=www.example.org&fp=chrome";

// Follows one start along the default waits: xray at 0 s, the poll set up at 1 s, the first
// reading at 2 s, sing-box at 3 s, the start complete at 5 s. A stop then has to undo all of it.
TEST_F(TunnelClient, StartRunsXrayThenRewritesTheTemplateThenRunsSingBox) {
  makeClient();
  const auto config = document(kLink);
  auto outcome = track(client->startV2Ray(config));
  ASSERT_TRUE(eventually([&] { return client->holdsXray(); }));
  EXPECT_EQ(client->connectionType(), ConnectionType::vpn);

  ASSERT_TRUE(eventually([&] { return !xrayRecords().empty(); }));
  auto xray = xrayRecords();
  ASSERT_EQ(xray.size(), 1u);
  EXPECT_EQ(xray[0]["arguments"], json({"run", "-c", (dir + "/config.json").toStdString()}));
  // The client sets no working directory for xray, so it inherits that of the test process;
  // sing-box below is given the program directory.
  EXPECT_EQ(xray[0]["workingDirectory"], QDir::currentPath().toStdString());
  EXPECT_EQ(xray[0]["configMode"], 0600) << "the document holds the session's credentials";
  EXPECT_EQ(xray[0]["config"], config.toStdString());
  // No virtual time has passed yet, so neither a tick nor the sing-box step can have happened.
  EXPECT_TRUE(statuses.empty());
  EXPECT_TRUE(singBoxRecords().empty());
  // Without this wait the first reading could come before the API listens and would then say
  // disconnected.
  ASSERT_TRUE(apiReady());

  // The poll is set up after 1 s and reads every second after that.
  advance(1000ms);
  // Extra real time gives a reading that came too early the chance to show itself.
  testing::pumpFor(200ms);
  EXPECT_TRUE(statuses.empty());
  advance(1000ms);
  ASSERT_TRUE(eventually([&] { return !statuses.empty(); }));
  EXPECT_EQ(statuses[0].state, ConnectionState::connected);
  EXPECT_EQ(statuses[0].totalDownload, 0);

  // The third second ends the wait after xray, which leads to the template rewrite and then to
  // sing-box.
  advance(1000ms);
  ASSERT_TRUE(eventually([&] { return client->holdsSingBox() && !singBoxRecords().empty(); }));
  const auto singBox = singBoxRecords();
  ASSERT_EQ(singBox.size(), 1u);
  EXPECT_EQ(singBox[0]["arguments"], json({"run", "-c", (dir + "/tun.json").toStdString()}));
  EXPECT_EQ(singBox[0]["workingDirectory"], dir.toStdString());
  EXPECT_EQ(singBox[0]["ENABLE_DEPRECATED_SPECIAL_OUTBOUNDS"], "true");
  // sing-box already saw the rewritten template.
  const auto tun = json::parse(singBox[0]["config"].get<std::string>());
  EXPECT_EQ(tun["dns"]["rules"][0], json::parse(R"({"server":"local_local","domain":["vpn.example.com"]})"));
  // An absent "Added domain" line would give -1 and pass this comparison, so the next line checks
  // that it exists.
  EXPECT_LT(logIndex("[TUN] Added domain to tun.json: vpn.example.com"), logIndex("[sing-box] started"));
  EXPECT_GE(logIndex("[TUN] Added domain"), 0);

  // The start is still in its 2 s wait after sing-box.
  EXPECT_FALSE(outcome->done);
  advance(2000ms);
  ASSERT_TRUE(eventually([&] { return outcome->done; }));
  EXPECT_FALSE(outcome->error) << *outcome->error;
  // Program output arrives through pipes in real time, so it can lag behind the end of the start.
  ASSERT_TRUE(eventually([&] {
    return logged("[Xray] Xray 1.8.24 (fake) started") && logged("[sing-box] INFO[0000] sing-box started (fake)") &&
           logged("[sing-box][err] WARN[0000] tun: running without a device (fake)");
  })) << logs.size();
  EXPECT_TRUE(logged("[sing-box][err] INFO[0000] inbound/tun[tun-in]: started"));

  const auto readingsBeforeStop = statuses.size();
  testing::runTask(client->stopV2Ray());
  // Exactly one more: the stop reports the zero status itself, and it detaches the exit handlers
  // before killing, so the two ends add none.
  ASSERT_EQ(statuses.size(), readingsBeforeStop + 1);
  EXPECT_EQ(statuses.back(), V2rayStatus::zero());
  EXPECT_FALSE(client->holdsXray());
  EXPECT_FALSE(client->holdsSingBox());
  EXPECT_FALSE(client->isPolling());
  EXPECT_FALSE(QFile::exists(dir + "/config.json"));
  // The stop completes once both have ended, so a start right after finds their ports free.
  EXPECT_NE(::kill(xray[0]["pid"].get<int>(), 0), 0);
  EXPECT_NE(::kill(singBox[0]["pid"].get<int>(), 0), 0);
  advance(3000ms);
  testing::pumpFor(300ms);
  EXPECT_EQ(statuses.size(), readingsBeforeStop + 1) << "no reading after the stop's zero status";
}

// A moment within the start, in virtual time from its beginning, and whether sing-box runs by
// then, which happens at 3 s.
struct StopPoint {
  const char* name;
  std::chrono::milliseconds at;
  bool singBoxStarted;
};

class StopDuringStart : public TunnelClient, public ::testing::WithParamInterface<StopPoint> {};

// Stops the client while the start is suspended in one of its waits. The later steps must see
// their cancelled token: no further program, no reading, and the start itself returns normally
// instead of failing.
TEST_P(StopDuringStart, TheStartsRemainingStepsDoNothing) {
  const auto& point = GetParam();
  makeClient();
  auto outcome = track(client->startV2Ray(document(kLink)));
  ASSERT_TRUE(eventually([&] { return client->holdsXray(); }));
  advance(point.at);
  if (point.singBoxStarted) {
    ASSERT_TRUE(eventually([&] { return client->holdsSingBox(); }));
  }
  // A started program records itself first thing; one killed before that leaves no pid to
  // check. Waiting here costs no virtual time, so the stop still falls at the same point.
  ASSERT_TRUE(eventually([&] { return !xrayRecords().empty(); }));
  if (point.singBoxStarted) {
    ASSERT_TRUE(eventually([&] { return !singBoxRecords().empty(); }));
  }
  // Lets a reading that is already under way make progress, so the stop also meets work in the
  // middle.
  testing::pumpFor(100ms);
  testing::runTask(client->stopV2Ray());
  const auto afterStop = statuses.size();
  EXPECT_EQ(statuses.back(), V2rayStatus::zero());

  // Six seconds go beyond the 5 s a whole start takes, so every wait it could still be in has run
  // out.
  advance(6000ms, 500ms);
  testing::pumpFor(500ms);
  ASSERT_TRUE(eventually([&] { return outcome->done; }));
  EXPECT_FALSE(outcome->error);
  EXPECT_EQ(statuses.size(), afterStop) << "a reading came after the stop";
  EXPECT_FALSE(client->holdsXray());
  EXPECT_FALSE(client->holdsSingBox());
  EXPECT_FALSE(client->isPolling());
  // A start stopped before 3 s must not launch sing-box afterwards; one stopped later keeps its
  // single record.
  EXPECT_EQ(singBoxRecords().size(), point.singBoxStarted ? 1u : 0u);
  EXPECT_TRUE(processGone(xrayRecords().at(0)["pid"].get<int>()));
  if (point.singBoxStarted) {
    EXPECT_TRUE(processGone(singBoxRecords().at(0)["pid"].get<int>()));
  }
}

// The points lie between the steps of a start: 500 ms is before the poll's set-up at 1 s, 2500 ms
// is after the first tick at 2 s but before sing-box at 3 s, and 3500 ms is before the end at 5 s.
INSTANTIATE_TEST_SUITE_P(Points, StopDuringStart,
                         ::testing::Values(StopPoint{"before_the_poll_is_set_up", 500ms, false},
                                           StopPoint{"during_the_xray_wait", 2500ms, false},
                                           StopPoint{"during_the_sing_box_wait", 3500ms, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The second start comes without a stop in between. It has to kill both programs and wait for
// their end first, because the new document uses the same local ports.
TEST_F(TunnelClient, AStartWhileRunningStartsAfreshWithTheNewDocument) {
  makeClient();
  startFully(document(kLink));
  // The pids are needed later, so both programs must have recorded themselves before the second
  // start kills them.
  ASSERT_TRUE(eventually([&] { return !xrayRecords().empty() && !singBoxRecords().empty(); }));
  const auto first = xrayRecords().at(0);
  const auto firstSingBox = singBoxRecords().at(0);

  const auto second = document("trojan://pw@other.example:8443?security=tls&sni=other.example");
  // The second start lets go of the old programs before it first suspends, so startFully cannot
  // mistake the old xray for the new one.
  auto outcome = startFully(second);
  EXPECT_FALSE(outcome->error);
  ASSERT_TRUE(eventually([&] { return xrayRecords().size() == 2 && singBoxRecords().size() == 2; }));
  const auto xray = xrayRecords();
  ASSERT_EQ(xray.size(), 2u);
  EXPECT_EQ(xray[1]["config"], second.toStdString());
  EXPECT_TRUE(processGone(first["pid"].get<int>())) << "the old xray kept the old session";
  const auto singBox = singBoxRecords();
  ASSERT_EQ(singBox.size(), 2u);
  EXPECT_TRUE(processGone(firstSingBox["pid"].get<int>()));
  EXPECT_EQ(json::parse(singBox[1]["config"].get<std::string>())["dns"]["rules"][0]["domain"][0], "other.example");

  // One poll only: five seconds give at most five readings; two polls would give ten. Ticks
  // are not serialised and may be slow here, so the count is taken between quiet moments.
  const auto quiet = [&] {
    // Returns after 1.5 s of real time without a new status, or after 20 s at the latest. Virtual
    // time stands still meanwhile, so no new tick starts and only readings already under way can
    // arrive.
    auto seen = statuses.size();
    QElapsedTimer still;
    still.start();
    QElapsedTimer total;
    total.start();
    while (still.elapsed() < 1500 && total.elapsed() < 20000) {
      testing::pumpFor(100ms);
      if (statuses.size() != seen) {
        seen = statuses.size();
        still.restart();
      }
    }
  };
  quiet();
  const auto before = statuses.size();
  for (int i = 0; i < 5; ++i) {
    // The step equals the poll period, so each round fires one tick of a single poll.
    advance(1000ms, 1000ms);
  }
  EXPECT_TRUE(eventually([&] { return statuses.size() > before; }));
  quiet();
  EXPECT_LE(statuses.size() - before, 5u);
}

// The launch fails after config.json has been written, so the client has to remove the file again
// before it passes the error on.
TEST_F(TunnelClient, WithoutXrayTheStartFailsAndLeavesNoCredentialsOnDisk) {
  QFile::remove(dir + "/xray");
  makeClient();
  auto outcome = track(client->startV2Ray(document(kLink)));
  ASSERT_TRUE(eventually([&] { return outcome->done; }));
  ASSERT_TRUE(outcome->error.has_value());
  EXPECT_NE(outcome->error->find("xray"), std::string::npos) << *outcome->error;
  EXPECT_FALSE(QFile::exists(dir + "/config.json"));
  // The start failed before it set up the poll or reached sing-box, so even six seconds bring
  // neither.
  advance(6000ms, 500ms);
  EXPECT_TRUE(singBoxRecords().empty());
  EXPECT_TRUE(statuses.empty());
}

// Here sing-box cannot be launched at all, and that error goes straight to the caller while xray
// keeps running. A sing-box that starts and then exits is handled differently: the client then
// stops xray as well.
TEST_F(TunnelClient, WithoutSingBoxTheStartFailsAndXrayStays) {
  QFile::remove(dir + "/sing-box");
  makeClient();
  auto outcome = track(client->startV2Ray(document(kLink)));
  ASSERT_TRUE(eventually([&] { return client->holdsXray(); }));
  advance(3000ms);
  ASSERT_TRUE(eventually([&] { return outcome->done; }));
  ASSERT_TRUE(outcome->error.has_value());
  EXPECT_NE(outcome->error->find("sing-box"), std::string::npos) << *outcome->error;
  // The line is logged before the launch is tried, so it appears although no program ran.
  EXPECT_TRUE(logged("[sing-box] started"));
  EXPECT_TRUE(client->holdsXray());
}

// Without a directory each step returns early, but the two waits still pass, 3 s and 2 s, so the
// start completes within the 6 s given. It is no error, because no xray was started that could
// have ended.
TEST_F(TunnelClient, WithoutAnExecutableDirectoryNothingRunsAndTheStartStillCompletes) {
  settings.executableDirectory = [] { return fixedDirectory(std::nullopt); };
  makeClient();
  auto outcome = track(client->startV2Ray(document(kLink)));
  advance(6000ms, 500ms);
  ASSERT_TRUE(eventually([&] { return outcome->done; }));
  EXPECT_FALSE(outcome->error);
  EXPECT_FALSE(client->holdsXray());
  EXPECT_FALSE(client->isPolling());
  EXPECT_TRUE(statuses.empty());
  EXPECT_FALSE(QFile::exists(dir + "/config.json"));
}

// The answers of the two statistics commands for one tick, and the reading they must produce.
// Rates are differences from the reading before, so the order of the steps matters.
struct ReadingStep {
  const char* statssys;
  const char* statsquery;
  V2rayStatus expected;
};

TEST_F(TunnelClient, ReadingsFollowTheStatisticsAnswers) {
  const auto sys = dir + "/statssys.txt";
  const auto query = dir + "/statsquery.txt";
  // The answers come from files that can be rewritten between two ticks, so one running xray can
  // give a different answer each time.
  qputenv("FAKE_XRAY_STATSSYS_FILE", sys.toUtf8());
  qputenv("FAKE_XRAY_STATSQUERY_FILE", query.toUtf8());
  const char* counters300 =
      R"({"stat": [{"name": "outbound>>>proxy>>>traffic>>>uplink", "value": 300}, {"name": "outbound>>>proxy>>>traffic>>>downlink", "value": 900}]})";
  const char* counters1000 =
      R"({"stat": [{"name": "outbound>>>proxy>>>traffic>>>uplink", "value": 350}, {"name": "outbound>>>proxy>>>traffic>>>downlink", "value": 1000}]})";
  // The uplink value is a string here. Expected is that both counters then read as 0, not only the
  // uplink.
  const char* asText =
      R"({"stat": [{"name": "outbound>>>proxy>>>traffic>>>uplink", "value": "350"}, {"name": "outbound>>>proxy>>>traffic>>>downlink", "value": 1000}]})";
  using S = ConnectionState;
  // Fields are duration, state, download, upload, total download, total upload. Second step: 1000
  // - 900 = 100 down and 350 - 300 = 50 up. Third step: the counters read as 0, so the rates are 0
  // - 1000 and 0 - 350. An uptime of 0 is still an answer and resets the count of failures, so the
  // three "not json" steps count 1, 2, 3 and only the last says disconnected.
  const std::vector<ReadingStep> steps = {
      {R"({"Uptime": 12})", counters300, {12s, S::connected, 900, 300, 900, 300}},
      {R"({"Uptime": 13})", counters1000, {13s, S::connected, 100, 50, 1000, 350}},
      {R"({"Uptime": 14})", asText, {14s, S::connected, -1000, -350, 0, 0}},
      // Once the API has answered, a failed reading alone is no drop; the third in a row is.
      {"failed to dial 127.0.0.1:10085: connection refused", counters300, {0s, S::connected, 900, 300, 900, 300}},
      {R"({"Uptime": 0})", "rpc error: code = Unavailable", {0s, S::connected, -900, -300, 0, 0}},
      {"not json", counters300, {0s, S::connected, 900, 300, 900, 300}},
      {"not json", counters300, {0s, S::connected, 0, 0, 900, 300}},
      {"not json", counters300, {0s, S::disconnected, 0, 0, 900, 300}},
      {R"({"Uptime": 20})", counters300, {20s, S::connected, 0, 0, 900, 300}},
  };
  writeFile(sys, steps[0].statssys);
  writeFile(query, steps[0].statsquery);
  makeClient();
  auto outcome = track(client->startV2Ray(document(kLink)));
  ASSERT_TRUE(eventually([&] { return client->holdsXray(); }));
  ASSERT_TRUE(apiReady());
  // Reaches the poll's set-up at 1 s, before any tick; from here each advance of 1 s fires exactly
  // one.
  advance(1000ms, 1000ms);
  testing::pumpFor(50ms);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    writeFile(sys, steps[i].statssys);
    writeFile(query, steps[i].statsquery);
    advance(1000ms, 1000ms);
    // Waiting for the reading before the files change keeps a slow tick from picking up the next
    // step's answers. Each tick reports once, so the status index equals the step index.
    ASSERT_TRUE(eventually([&] { return statuses.size() > i; })) << "step " << i;
    EXPECT_EQ(statuses[i], steps[i].expected) << "step " << i << ": " << statuses[i].toString().toStdString();
  }
}

// The exit is reported twice: at once as the zero status, and as the start's error when its wait
// after xray is over.
TEST_F(TunnelClient, AnXrayThatEndedAtOnceFailsTheStartWithTheZeroReading) {
  qputenv("FAKE_XRAY_EXIT_AT_ONCE", "3");
  makeClient();
  auto outcome = track(client->startV2Ray(document(kLink)));
  ASSERT_TRUE(eventually([&] { return !xrayRecords().empty(); }));
  ASSERT_TRUE(eventually([&] { return !statuses.empty(); }));
  EXPECT_EQ(statuses[0], V2rayStatus::zero());
  // The poll is still set up at 1 s, but its ticks find that the program has ended and report
  // nothing; the start then fails at 3 s.
  advance(3000ms, 1000ms);
  ASSERT_TRUE(eventually([&] { return outcome->done; }));
  ASSERT_TRUE(outcome->error);
  EXPECT_EQ(*outcome->error, "xray exited with code 3 before the tunnel started");
  EXPECT_TRUE(eventually([&] { return logged("[Xray] fake xray: exiting at once"); }));
  EXPECT_TRUE(logged("[Xray] failed: xray exited with code 3"));
  EXPECT_FALSE(QFile::exists(dir + "/config.json"));
  EXPECT_FALSE(client->holdsXray());
  EXPECT_FALSE(client->isPolling());
  EXPECT_TRUE(singBoxRecords().empty());
  advance(3000ms, 1000ms);
  testing::pumpFor(200ms);
  // The failing start cleans up without a zero status of its own, so the one from the exit remains
  // the only status.
  EXPECT_EQ(statuses.size(), 1u);
}

// The exit falls into the 2 s wait after sing-box. The start finishes that wait, then stops xray
// and fails with the exit code and the last error line.
TEST_F(TunnelClient, ASingBoxThatEndsAtOnceFailsTheStartWithItsLastErrorLine) {
  qputenv("FAKE_SINGBOX_EXIT_AT_ONCE", "1");
  makeClient();
  auto outcome = track(client->startV2Ray(document(kLink)));
  ASSERT_TRUE(eventually([&] { return client->holdsXray(); }));
  advance(3000ms);
  // Virtual time must not outrun the real exit.
  ASSERT_TRUE(eventually([&] { return logged("[sing-box] failed: "); }));
  // Runs out the wait after sing-box, since the start looks for an ended program only afterwards.
  advance(2500ms);
  ASSERT_TRUE(eventually([&] { return outcome->done; }));
  ASSERT_TRUE(outcome->error);
  EXPECT_EQ(*outcome->error,
            "sing-box exited with code 1 before the tunnel started: FATAL[0000] fake sing-box: exiting at once");
  EXPECT_TRUE(logged("[sing-box] failed: sing-box exited with code 1: FATAL[0000] fake sing-box: exiting at once"));
  // Nothing of the run is left: xray stopped, the poll ended with the zero reading.
  EXPECT_FALSE(client->holdsXray());
  EXPECT_FALSE(client->holdsSingBox());
  EXPECT_FALSE(client->isPolling());
  EXPECT_FALSE(QFile::exists(dir + "/config.json"));
  EXPECT_TRUE(processGone(xrayRecords().at(0)["pid"].get<int>()));
  ASSERT_FALSE(statuses.empty());
  EXPECT_EQ(statuses.back(), V2rayStatus::zero());
  const auto readings = statuses.size();
  advance(3000ms, 1000ms);
  testing::pumpFor(200ms);
  EXPECT_EQ(statuses.size(), readings);

  // The next start begins afresh.
  qunsetenv("FAKE_SINGBOX_EXIT_AT_ONCE");
  // The new start clears the recorded exit; otherwise its final check would fail it for the old
  // reason.
  outcome = startFully(document(kLink));
  EXPECT_FALSE(outcome->error) << *outcome->error;
  EXPECT_FALSE(client->endedProgram());
  EXPECT_TRUE(client->holdsSingBox());
}

// Kills each program in turn in the middle of a session. Either end must give the zero status,
// stop the poll and name the program.
TEST_F(TunnelClient, AProgramKilledFromOutsideEndsTheReadingsAtOnce) {
  for (const char* program : {"sing-box", "xray"}) {
    SCOPED_TRACE(program);
    makeClient();
    const bool singBox = std::string(program) == "sing-box";
    const auto records = [&] { return singBox ? singBoxRecords() : xrayRecords(); };
    // The record file lives through both rounds, so a new entry shows as growth, and the last
    // record belongs to this round's program.
    const auto started = records().size();
    auto outcome = startFully(document(kLink));
    ASSERT_FALSE(outcome->error) << *outcome->error;
    // The program records itself a moment after its start, which a loaded machine can delay.
    ASSERT_TRUE(eventually([&] { return records().size() > started; }));
    const int pid = records().back()["pid"].get<int>();
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    ASSERT_TRUE(eventually([&] { return client->endedProgram().has_value(); }));
    const auto before = statuses.size();
    EXPECT_EQ(statuses.back(), V2rayStatus::zero());
    EXPECT_EQ(client->endedProgram(), QStringLiteral("%1 was killed").arg(program));
    EXPECT_TRUE(logged(QStringLiteral("failed: %1 was killed").arg(program)));
    EXPECT_FALSE(client->isPolling());
    // Only the killed program is let go: after xray's end sing-box is still held, until the stop
    // below.
    EXPECT_EQ(client->holdsSingBox(), !singBox);
    // The programs still running keep answering, but nothing reads them any more.
    advance(3000ms, 1000ms);
    testing::pumpFor(300ms);
    EXPECT_EQ(statuses.size(), before);
    testing::runTask(client->stopV2Ray());
    EXPECT_FALSE(client->endedProgram());
    statuses.clear();
  }
}

// One way for readings to fail. The first word of the schedule is the number of failures still to
// come; "hang" makes the command give no answer instead of a wrong one.
struct FailedReadingsCase {
  const char* name;
  const char* schedule;
  // The state each of the three failed ticks reports; none when it reports nothing.
  std::vector<std::optional<ConnectionState>> states;
};

TEST_F(TunnelClient, FailedReadingsAfterTheApiAnsweredDropOnlyOnTheThirdInARow) {
  using S = ConnectionState;
  const std::vector<FailedReadingsCase> cases = {
      {"error answers", "3", {S::connected, S::connected, S::disconnected}},
      {"past the time limit", "3 hang", {std::nullopt, std::nullopt, S::disconnected}},
  };
  // One tick at a time: a long period, so each step of it starts exactly one.
  settings.pollPeriod = 10s;
  // Far below the 10 s period, so a hanging command is given up before the next tick starts.
  settings.statsCommandTimeout = 1s;
  const auto schedule = dir + "/statssys-failures.txt";
  qputenv("FAKE_XRAY_STATSSYS_FAILURES_FILE", schedule.toUtf8());
  // The failures still left in the file, or -1 when it cannot be read. The fake counts the number
  // down, which shows the test that a failing command has really run.
  const auto due = [&schedule] {
    QFile file(schedule);
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().split(' ').value(0).toInt() : -1;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(schedule, "0");
    statuses.clear();
    makeClient();
    auto outcome = track(client->startV2Ray(document(kLink)));
    ASSERT_TRUE(eventually([&] { return client->holdsXray(); }));
    ASSERT_TRUE(apiReady());
    advance(3000ms, 250ms);
    ASSERT_TRUE(eventually([&] { return client->holdsSingBox() || outcome->done; }));
    ASSERT_FALSE(outcome->done) << outcome->error.value_or("");
    advance(2500ms, 250ms);
    ASSERT_TRUE(eventually([&] { return outcome->done; }));
    ASSERT_FALSE(outcome->error) << *outcome->error;
    // The first tick is due at 11 s, and the start took only 5.5 s.
    ASSERT_TRUE(statuses.empty());
    // The poll was set up 1 s after xray's start; its ticks fall on 11 s, 21 s and so on. Time
    // moves to each tick exactly, so a command's limit runs from the tick on.
    auto nextTick = clock.elapsed() - 5500ms + 11s;
    // Jumps to the next tick in one move. In the first case the clock goes from 5.5 s to 11 s,
    // then to 21 s; time spent in between, such as the 1.2 s for a hanging command, is taken off
    // the next jump.
    const auto toNextTick = [&] {
      clock.advance(nextTick - clock.elapsed());
      nextTick += 10s;
      testing::pumpFor(10ms);
    };
    // The first answer: the tunnel is up.
    toNextTick();
    ASSERT_TRUE(eventually([&] { return !statuses.empty(); }));
    ASSERT_EQ(statuses.back().state, S::connected);

    writeFile(schedule, c.schedule);
    const bool hangs = QByteArray(c.schedule).contains("hang");
    for (std::size_t i = 0; i < c.states.size(); ++i) {
      const auto before = statuses.size();
      toNextTick();
      // Starting from 3, the file shows 2 after the first failure, then 1, then 0.
      ASSERT_TRUE(eventually([&] { return due() == 2 - int(i); })) << "failure " << i;
      if (hangs) {
        // Past the command's limit.
        testing::pumpFor(50ms);
        // The command's limit is 1 s, so 1.2 s makes it run out while the next tick is still far
        // off.
        advance(1200ms, 1200ms);
      }
      // A wrong answer still gives a reading with the connected state at first. No answer gives
      // none, until the third in a row ends the connection.
      if (c.states[i]) {
        ASSERT_TRUE(eventually([&] { return statuses.size() > before; })) << "failure " << i;
        EXPECT_EQ(statuses.back().state, *c.states[i]) << "failure " << i;
        // Totals must not fall during failures: either the counters are still read, or the last
        // known totals are reported again.
        EXPECT_EQ(statuses.back().totalDownload, statuses[before - 1].totalDownload) << "failure " << i;
      } else {
        testing::pumpFor(200ms);
        EXPECT_EQ(statuses.size(), before) << "failure " << i;
      }
    }
    // A good answer afterwards says connected again.
    const auto before = statuses.size();
    toNextTick();
    // One good answer is enough to return from disconnected, as it sets the failure count back to
    // 0.
    ASSERT_TRUE(eventually([&] { return statuses.size() > before; }));
    EXPECT_EQ(statuses.back().state, S::connected);
    testing::runTask(client->stopV2Ray());
  }
}

TEST_F(TunnelClient, AnXrayKilledFromOutsideIsADropAndItsPortAnswersNoMore) {
  makeClient();
  auto outcome = startFully(document(kLink));
  ASSERT_FALSE(outcome->error) << *outcome->error;
  const int pid = xrayRecords().at(0)["pid"].get<int>();
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  // A reading already under way may still land before the exit is seen.
  ASSERT_TRUE(eventually([&] { return !client->holdsXray(); }));
  // Leaves out the zero status, which is the last entry, so the final check allows exactly that
  // one after it.
  const auto before = statuses.size() - 1;
  EXPECT_EQ(statuses.back(), V2rayStatus::zero());
  EXPECT_FALSE(client->holdsXray());
  EXPECT_FALSE(client->isPolling());
  EXPECT_FALSE(QFile::exists(dir + "/config.json"));
  EXPECT_TRUE(logged("[Xray] failed: xray was killed"));
  // Whatever answers on the statistics port now is not ours: no reading comes from it.
  advance(3000ms, 1000ms);
  testing::pumpFor(300ms);
  EXPECT_EQ(statuses.size(), before + 1);
}

// The ports are tried before the document is written and before xray is created, so a refused
// start leaves no file and no record. Both the inbound's port and the statistics port are covered.
TEST_F(TunnelClient, ALocalPortAlreadyTakenFailsTheStartNamingIt) {
  for (const bool api : {false, true}) {
    SCOPED_TRACE(api ? "statistics port" : "socks port");
    statuses.clear();
    // Lives for one round only, so its port is free again when the other one is tested.
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, quint16(api ? apiPort : socksPort)));
    makeClient();
    auto outcome = track(client->startV2Ray(document(kLink)));
    ASSERT_TRUE(eventually([&] { return outcome->done; }));
    ASSERT_TRUE(outcome->error);
    EXPECT_EQ(*outcome->error, QStringLiteral("Local port %1 is already in use by another program")
                                   .arg(api ? apiPort : socksPort)
                                   .toStdString());
    EXPECT_TRUE(xrayRecords().empty());
    EXPECT_FALSE(QFile::exists(dir + "/config.json"));
    EXPECT_FALSE(client->holdsXray());
  }
}

TEST_F(TunnelClient, AConfigLeftByACrashedRunIsRemovedAtTheStart) {
  writeFile(dir + "/config.json", R"({"outbounds": [{"settings": "old credentials"}]})");
  makeClient();
  // No start is needed: making the client sets off the removal in the background, hence the wait.
  ASSERT_TRUE(eventually([&] { return !QFile::exists(dir + "/config.json"); }));
  EXPECT_TRUE(logged("[Xray] removed a config.json left by an earlier run"));
}

// Reaped or not (the folder's init may leave it a zombie), an ended process runs nothing.
bool processEnded(int pid) {
  if (::kill(pid, 0) != 0) {
    return true;
  }
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  // The process can vanish between the signal check and this open, which also means that it has
  // ended.
  if (!stat.open(QIODevice::ReadOnly)) {
    return true;
  }
  const auto text = stat.readAll();
  // The program's name stands in parentheses and may itself contain one, so the last is taken. The
  // state letter follows after a space: in "42 (xray) Z 1" the parenthesis is at 8 and the letter
  // at 10.
  const auto close = text.lastIndexOf(')');
  return close > 0 && text.mid(close + 2, 1) == "Z";
}

// Tries to listen itself; the probe is destroyed on return, which gives the port back.
bool portFree(int port) {
  QTcpServer probe;
  return probe.listen(QHostAddress::LocalHost, quint16(port));
}

// The client runs in a separate host program that is killed with SIGKILL, so none of its
// destructors or handlers can run. Both programs must end all the same and release their ports.
TEST_F(TunnelClient, TheProgramsEndWithAKilledApplicationAndFreeTheirPorts) {
  const auto documentFile = dir + "/document.json";
  writeFile(documentFile, document(kLink).toUtf8());
  QProcess host;
  // The host's errors appear in the test's own output, while its standard output stays readable
  // for the "running" line.
  host.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  host.start(ZELK_TUNNEL_TEST_HOST, {dir, documentFile, settings.apiServer});
  ASSERT_TRUE(host.waitForStarted());
  // Also ends when the host dies early, so the next check fails at once instead of after 30 s.
  ASSERT_TRUE(eventually([&] { return host.canReadLine() || host.state() != QProcess::Running; }, 30s));
  ASSERT_EQ(host.readLine().trimmed(), "running");
  // Each program records itself first thing, a moment after its start.
  ASSERT_TRUE(eventually([&] { return xrayRecords().size() == 1 && singBoxRecords().size() == 1; }));
  const int xray = xrayRecords()[0]["pid"].get<int>();
  const int singBox = singBoxRecords()[0]["pid"].get<int>();
  // Proves that the ports are held now; otherwise finding them free later would show nothing.
  ASSERT_FALSE(portFree(socksPort));
  ASSERT_FALSE(portFree(apiPort));

  ASSERT_EQ(::kill(pid_t(host.processId()), SIGKILL), 0);
  QElapsedTimer timer;
  timer.start();
  ASSERT_TRUE(host.waitForFinished(5000));
  const bool ended = eventually(
      [&] { return processEnded(xray) && processEnded(singBox) && portFree(socksPort) && portFree(apiPort); }, 5s);
  const auto taken = timer.elapsed();
  EXPECT_TRUE(ended) << "xray " << processEnded(xray) << ", sing-box " << processEnded(singBox) << ", socks port free "
                     << portFree(socksPort) << ", statistics port free " << portFree(apiPort);
  // Stricter than the 5 s wait above: programs that end late are told apart from programs that do
  // not end.
  EXPECT_LT(taken, 1000);
  std::printf("[ figures  ] host killed: xray and sing-box gone, ports %d and %d free after %lld ms\n", socksPort,
              apiPort, static_cast<long long>(taken));
  // Programs that outlived the host have no owner left to stop them, so they are killed here and
  // cannot hold the ports any longer.
  if (!ended) {
    ::kill(xray, SIGKILL);
    ::kill(singBox, SIGKILL);
  }
}

// The answer takes longer than the 300 ms limit, and the API has not answered before in this run.
// Such a tick has no connection to end, so it reports nothing at all, not even disconnected.
TEST_F(TunnelClient, AStatisticsCommandPastItsTimeOutGivesNoReading) {
  qputenv("FAKE_XRAY_API_SLOW_MS", "4000");
  settings.statsCommandTimeout = 300ms;
  makeClient();
  auto outcome = track(client->startV2Ray(document(kLink)));
  ASSERT_TRUE(eventually([&] { return client->holdsXray(); }));
  advance(1000ms, 1000ms);
  // Six steps of 500 ms reach the ticks at 2, 3 and 4 s. Each step is longer than the limit, so a
  // command begun in one step has timed out in the next.
  for (int i = 0; i < 6; ++i) {
    advance(500ms, 500ms);
    testing::pumpFor(150ms);
  }
  EXPECT_TRUE(statuses.empty());
}

TEST_F(TunnelClient, XrayOutputIsForwardedAndItsErrorOutputDrainedUnseen) {
  // One MiB is far more than a pipe usually buffers, so an error output nobody read would block
  // xray before its API opens.
  qputenv("FAKE_XRAY_STDERR_BYTES", "1048576");
  qputenv("FAKE_XRAY_STDERR", "transport rejected on the error output");
  qputenv("FAKE_XRAY_STDOUT", "dial tcp 10.0.0.1:443: i/o timeout");
  makeClient();
  auto outcome = track(client->startV2Ray(document(kLink)));
  ASSERT_TRUE(eventually([&] { return client->holdsXray(); }));
  // A connected reading means xray got past a megabyte of error output to open its API.
  const auto connected = [&] {
    return std::any_of(statuses.begin(), statuses.end(),
                       [](const V2rayStatus& s) { return s.state == ConnectionState::connected; });
  };
  advance(1000ms, 1000ms);
  // Up to ten ticks, with real time between them, because writing that much output can delay the
  // API past the first readings.
  for (int second = 0; second < 10 && !connected(); ++second) {
    advance(1000ms, 1000ms);
    testing::waitUntil(connected, 1s);
  }
  EXPECT_TRUE(connected());
  ASSERT_TRUE(eventually([&] { return logged("dial tcp 10.0.0.1:443: i/o timeout"); }));
  EXPECT_TRUE(logs[logIndex("dial tcp")].startsWith("[Xray] "));
  EXPECT_FALSE(logged("rejected on the error output"));
  EXPECT_FALSE(logged("eeeeeeee"));
}

// One unusable tun.json. No content means that the file does not exist, and the note is the log
// text the client must write about it.
struct TemplateCase {
  const char* name;
  std::optional<QByteArray> content;
  const char* note;
  // Whether sing-box refuses the file; "" when it runs on it.
  const char* singBoxError;
};

class TemplateFailures : public TunnelClient, public ::testing::WithParamInterface<TemplateCase> {};

// A failed rewrite is only logged and the start goes on to sing-box; whether the file is usable is
// then for sing-box to decide.
TEST_P(TemplateFailures, SingBoxStartsAnyway) {
  const auto& c = GetParam();
  QFile::remove(dir + "/tun.json");
  if (c.content) {
    writeFile(dir + "/tun.json", *c.content);
  }
  makeClient();
  auto outcome = startFully(document(kLink));
  EXPECT_TRUE(eventually([&] { return singBoxRecords().size() == 1u; }));
  // Only whether the text is empty counts here; "x" merely marks a refusal.
  if (*c.singBoxError) {
    // Started anyway, sing-box refuses the file and the client says so (the start fails with
    // it when the exit comes within the start's wait, which virtual time here may outrun).
    EXPECT_TRUE(eventually([&] {
      return client->endedProgram().value_or("").startsWith(
          "sing-box exited with code 1: FATAL[0000] decode config at ");
    })) << client->endedProgram().value_or("").toStdString();
    EXPECT_FALSE(client->holdsSingBox());
  } else {
    EXPECT_FALSE(outcome->error);
    EXPECT_TRUE(client->holdsSingBox());
  }
  EXPECT_TRUE(logged(c.note)) << c.note;
  if (c.content) {
    QFile file(dir + "/tun.json");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), *c.content) << "a failed rewrite keeps the file";
  }
}

// The first two leave sing-box nothing it can read. The third is valid JSON that the fake accepts,
// while the client's rewrite fails because the rules are not a list.
INSTANTIATE_TEST_SUITE_P(Cases, TemplateFailures,
                         ::testing::Values(TemplateCase{"missing", std::nullopt, "[TUN] tun.json not found", "x"},
                                           TemplateCase{"not_json", QByteArray("{\"dns\": {\"rules\": ["),
                                                        "[TUN] Error updating tun.json: ", "x"},
                                           TemplateCase{"rules_not_a_list",
                                                        QByteArray(R"({"dns": {"rules": {"a": 1}}})"),
                                                        "[TUN] Error updating tun.json: ", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

// Both fakes ignore a polite request to terminate, so the stop only works if the client ends them
// by force.
TEST_F(TunnelClient, ProgramsThatIgnoreTerminationAreStillStopped) {
  qputenv("FAKE_XRAY_IGNORE_TERM", "1");
  qputenv("FAKE_SINGBOX_IGNORE_TERM", "1");
  makeClient();
  startFully(document(kLink));
  ASSERT_TRUE(eventually([&] { return !xrayRecords().empty() && !singBoxRecords().empty(); }));
  testing::runTask(client->stopV2Ray());
  EXPECT_TRUE(processGone(xrayRecords().at(0)["pid"].get<int>()));
  EXPECT_TRUE(processGone(singBoxRecords().at(0)["pid"].get<int>()));
}

// No start happens here, so the connection type stays at system proxy and each stop takes the
// branch that may clear the proxy.
TEST_F(TunnelClient, SystemProxyTakesOnlyHostAndPortAndClearsOnlyWhatItSet) {
  makeClient();
  // A client that never set a proxy leaves the user's own settings alone at stop.
  testing::runTask(client->stopV2Ray());
  EXPECT_TRUE(proxyControl->applied.empty());

  // The quote and the shell command after the port make this no host:port, and it must be refused
  // before it reaches the proxy control.
  client->setSystemProxy("127.0.0.1:8080\" & del C:\\x");
  EXPECT_TRUE(proxyControl->applied.empty());
  EXPECT_TRUE(logged("[Proxy] Refused a system proxy address that is not host:port"));

  client->setSystemProxy("127.0.0.1:8080");
  EXPECT_EQ(proxyControl->applied, std::vector<QString>{"127.0.0.1:8080"});
  testing::runTask(client->stopV2Ray());
  // The empty address is the clearing done by the stop.
  EXPECT_EQ(proxyControl->applied, (std::vector<QString>{"127.0.0.1:8080", ""}));
  testing::runTask(client->stopV2Ray());
  // The first stop also reset the client's note that it had set a proxy, so the second has nothing
  // to clear.
  EXPECT_EQ(proxyControl->applied.size(), 2u);
}

TEST_F(TunnelClient, TrafficThroughTheSocksPortShowsInTheReadings) {
  EchoServer echo;
  makeClient();
  auto outcome = track(client->startV2Ray(document(kLink)));
  ASSERT_TRUE(eventually([&] { return client->holdsXray(); }));
  std::string answer;
  // Retried because the SOCKS port opens some time after xray's start; an empty answer means the
  // try failed.
  ASSERT_TRUE(eventually([&] {
    answer = throughSocks(socksPort, echo.port(), "ping-0123456789");
    return !answer.empty();
  }));
  EXPECT_EQ(answer, "ping-0123456789ping-0123456789");
  advance(2000ms, 1000ms);
  ASSERT_TRUE(eventually([&] { return !statuses.empty(); }));
  // The first reading's rates equal its totals, since the counters before it are taken as 0: 15
  // bytes sent and 30 received.
  EXPECT_EQ(statuses[0].totalUpload, 15);
  EXPECT_EQ(statuses[0].totalDownload, 30);
  EXPECT_EQ(statuses[0].upload, 15);
  EXPECT_EQ(statuses[0].download, 30);
}

// Until the first answer a failed reading gets no grace and says disconnected at once, unlike a
// failure later in the run.
TEST_F(TunnelClient, ReadingsAreDisconnectedUntilTheApiAnswers) {
  qputenv("FAKE_XRAY_API_DELAY_MS", "2500");
  makeClient();
  auto outcome = track(client->startV2Ray(document(kLink)));
  ASSERT_TRUE(eventually([&] { return client->holdsXray(); }));
  advance(2000ms, 1000ms);
  ASSERT_TRUE(eventually([&] { return !statuses.empty(); }));
  EXPECT_EQ(statuses[0].state, ConnectionState::disconnected);
  ASSERT_TRUE(apiReady());
  // Lets readings under way finish first, so the growth checked below comes from the next tick.
  testing::pumpFor(200ms);
  const auto before = statuses.size();
  advance(1000ms, 1000ms);
  ASSERT_TRUE(eventually([&] { return statuses.size() > before; }));
  EXPECT_EQ(statuses.back().state, ConnectionState::connected);
}

// 3725 s is 1 h, 2 min and 5 s, printed as 1:02:05 with the hour not padded. The values 1 to 4
// differ so that swapped fields would show.
TEST(V2rayStatus, TextForm) {
  const V2rayStatus status{std::chrono::seconds(3725), ConnectionState::connected, 1, 2, 3, 4};
  EXPECT_EQ(status.toString(),
            "V2rayStatus(duration: 1:02:05.000000, state: ConnectionState.connected, download: 1, upload: 2, "
            "totalDownload: 3, totalUpload: 4)");
  EXPECT_EQ(toString(ConnectionType::systemProxy), "ConnectionType.systemProxy");
}

}  // namespace
}  // namespace zelk::v2ray
