// scripts/run-local as a new user starts it from a terminal: a private session of its own,
// the stand-ins, then the application, then the block that says how to sign in and stop.
// Ctrl+C on that terminal, closing it, and INT, TERM or HUP to the script each end the
// application by its own exit path and then everything else of the run within 5 s, with the
// run's ports free again. A second run while one is up, or ports taken by another program,
// is told so plainly and starts nothing.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <functional>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr quint16 kRunPorts[] = {18443, 10808, 10085};
// What a user is promised: everything gone this long after the stop.
constexpr int kStopLimitMs = 5000;
// An ASan build of the application on a loaded machine is slow to come up.
constexpr int kStartLimitMs = 150000;

// The variables of the test's own session that would make the run skip its own.
const char* const kDropped[] = {"ZELK_TEST_SESSION",
                                "DBUS_SESSION_BUS_ADDRESS",
                                "ZELK_RUN_LOCKED",
                                "ZELK_SESSION_HOME",
                                "ZELK_RUN_PROFILE",
                                "ZELK_PIPE_DIR",
                                "ZELK_RUN_SIGNALS_RESET",
                                "ZELK_TEST_KEYRING_PASSWORD",
                                "DISPLAY",
                                "WAYLAND_DISPLAY",
                                "ZELK_RUN_TAG"};

QString script() { return qEnvironmentVariable("ZELK_SOURCE_DIR") + QStringLiteral("/scripts/run-local"); }
QString buildDir() { return qEnvironmentVariable("ZELK_BINARY_DIR"); }

// The run's environment: the test's, less its session, with a tag every process of the run
// inherits, so none escapes the count by being reparented.
QStringList runEnvironment(const QByteArray& tag, const QString& profile = {}) {
  QStringList out;
  for (char** entry = environ; *entry; ++entry) {
    const QString text = QString::fromLocal8Bit(*entry);
    const QString name = text.section(QLatin1Char('='), 0, 0);
    if (std::none_of(std::begin(kDropped), std::end(kDropped),
                     [&](const char* dropped) { return name == QLatin1String(dropped); }) &&
        name != QLatin1String("QT_QPA_PLATFORM")) {
      out << text;
    }
  }
  out << QStringLiteral("QT_QPA_PLATFORM=offscreen") << QStringLiteral("ZELK_RUN_TAG=") + QString::fromLatin1(tag);
  if (!profile.isEmpty()) {
    out << QStringLiteral("ZELK_RUN_PROFILE=") + profile;
  }
  return out;
}

struct RunProcess {
  int pid;
  QString name;
};

// The live processes that carry the tag in their environment.
QList<RunProcess> processesOfRun(const QByteArray& tag) {
  const QByteArray needle = "ZELK_RUN_TAG=" + tag;
  QList<RunProcess> out;
  for (const auto& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    bool numeric = false;
    const int pid = entry.toInt(&numeric);
    if (!numeric || pid == ::getpid()) {
      continue;
    }
    QFile environment(QStringLiteral("/proc/%1/environ").arg(pid));
    if (!environment.open(QIODevice::ReadOnly) || !environment.readAll().split('\0').contains(needle)) {
      continue;
    }
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
      continue;
    }
    const auto text = QString::fromLatin1(stat.readAll());
    if (text.mid(text.lastIndexOf(')') + 2, 1) == QLatin1String("Z")) {
      continue;
    }
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    const QString name = comm.open(QIODevice::ReadOnly) ? QString::fromLatin1(comm.readAll().trimmed()) : QString();
    out.append({pid, name});
  }
  return out;
}

QStringList names(const QList<RunProcess>& processes) {
  QStringList out;
  for (const auto& process : processes) {
    out << QStringLiteral("%1 (%2)").arg(process.name).arg(process.pid);
  }
  return out;
}

bool portFree(quint16 port) {
  QTcpServer server;
  return server.listen(QHostAddress::LocalHost, port);
}

QStringList takenPorts() {
  QStringList out;
  for (const quint16 port : kRunPorts) {
    if (!portFree(port)) {
      out << QString::number(port);
    }
  }
  return out;
}

bool waitUntil(const std::function<bool()>& done, int limitMs, const std::function<void()>& meanwhile = {}) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > limitMs) {
      return false;
    }
    if (meanwhile) {
      meanwhile();
    }
    ::usleep(20 * 1000);
  }
  return true;
}

// The script on a terminal of its own, as a user starts it: the session leader of a fresh
// pseudo-terminal, in its foreground.
class TerminalRun {
 public:
  explicit TerminalRun(QByteArray tag, QString profile = {}) : _tag(std::move(tag)), _profile(std::move(profile)) {}
  TerminalRun(const TerminalRun&) = delete;
  TerminalRun& operator=(const TerminalRun&) = delete;

  ~TerminalRun() {
    // A failed case must not leave its processes to the next one.
    for (const auto& process : processesOfRun(_tag)) {
      ::kill(process.pid, SIGKILL);
    }
    closeTerminal();
    if (_pid > 0) {
      ::kill(_pid, SIGKILL);
      ::waitpid(_pid, nullptr, 0);
    }
  }

  bool start() {
    const QByteArray bash = QByteArrayLiteral("/bin/bash");
    const QByteArray path = script().toLocal8Bit();
    const QByteArray build = buildDir().toLocal8Bit();
    std::vector<QByteArray> environment;
    for (const auto& entry : runEnvironment(_tag, _profile)) {
      environment.push_back(entry.toLocal8Bit());
    }
    std::vector<char*> envp;
    for (auto& entry : environment) {
      envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(bash.constData()), const_cast<char*>(path.constData()),
                    const_cast<char*>(build.constData()), nullptr};
    _pid = ::forkpty(&_master, nullptr, nullptr, nullptr);
    if (_pid == 0) {
      ::execve(argv[0], argv, envp.data());
      ::_exit(127);
    }
    return _pid > 0;
  }

  // Reads what the terminal shows so far; the script never blocks on a full terminal.
  void pump() {
    if (_master < 0) {
      return;
    }
    pollfd watch{_master, POLLIN, 0};
    while (::poll(&watch, 1, 0) > 0 && (watch.revents & POLLIN)) {
      char buffer[4096];
      const auto got = ::read(_master, buffer, sizeof buffer);
      if (got <= 0) {
        break;
      }
      _output.append(buffer, got);
    }
  }

  bool waitForOutput(const char* text, int limitMs) {
    return waitUntil([&] { return _output.contains(text) || ended(); }, limitMs, [this] { pump(); }) &&
           _output.contains(text);
  }

  void type(const char* bytes) { (void)::write(_master, bytes, std::strlen(bytes)); }

  void closeTerminal() {
    if (_master >= 0) {
      ::close(_master);
      _master = -1;
    }
  }

  // Whether the script has ended (and is reaped).
  bool ended() {
    if (_pid <= 0) {
      return true;
    }
    int status = 0;
    if (::waitpid(_pid, &status, WNOHANG) == _pid) {
      _pid = -1;
      return true;
    }
    return false;
  }

  [[nodiscard]] int pid() const { return _pid; }
  [[nodiscard]] const QByteArray& output() const { return _output; }
  [[nodiscard]] const QByteArray& tag() const { return _tag; }

 private:
  QByteArray _tag;
  QString _profile;
  int _pid = -1;
  int _master = -1;
  QByteArray _output;
};

QByteArray newTag() { return QUuid::createUuid().toByteArray(QUuid::Id128); }

// The codes the stand-in accepts in the local run, each with what it shows.
QList<QPair<QString, QString>> localRunCodes() {
  QFile file(qEnvironmentVariable("ZELK_SOURCE_DIR") + QStringLiteral("/testing/fake_backend/local_run_data.json"));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly));
  QList<QPair<QString, QString>> out;
  for (const auto& code : QJsonDocument::fromJson(file.readAll()).object().value("codes").toArray()) {
    out.append({code[QStringLiteral("code")].toString(), code[QStringLiteral("shows")].toString()});
  }
  return out;
}

// A run next to the one a test holds: its output and exit code, and nothing of it left.
struct SideRun {
  int exitCode = -1;
  QString output;
};

SideRun runBeside(const QByteArray& tag) {
  QProcess process;
  QProcessEnvironment environment;
  for (const auto& entry : runEnvironment(tag)) {
    environment.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
  }
  process.setProcessEnvironment(environment);
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(QStringLiteral("bash"), {script(), buildDir()});
  SideRun out;
  if (!process.waitForFinished(60000)) {
    process.kill();
    process.waitForFinished();
    out.output = QStringLiteral("(did not end) ") + QString::fromUtf8(process.readAll());
    return out;
  }
  out.exitCode = process.exitCode();
  out.output = QString::fromUtf8(process.readAll());
  return out;
}

class LocalRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!QFileInfo(buildDir() + QStringLiteral("/app/zelk_vpn_mobile")).isExecutable()) {
      GTEST_SKIP() << "needs the application built";
    }
    ASSERT_EQ(takenPorts(), QStringList()) << "the run's ports are taken before the test";
  }
};

TEST_F(LocalRunTest, EveryWayOfStoppingEndsTheWholeRunWithinFiveSeconds) {
  struct Case {
    const char* name;
    std::function<void(TerminalRun&)> stop;
    bool keepProfile = false;
  };
  const Case cases[] = {
      {"Ctrl+C on its terminal", [](TerminalRun& run) { run.type("\x03"); }},
      {"its terminal closed", [](TerminalRun& run) { run.closeTerminal(); }},
      {"SIGINT", [](TerminalRun& run) { ::kill(run.pid(), SIGINT); }},
      {"SIGTERM", [](TerminalRun& run) { ::kill(run.pid(), SIGTERM); }, true},
      {"SIGHUP", [](TerminalRun& run) { ::kill(run.pid(), SIGHUP); }},
  };
  bool first = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir profile;
    ASSERT_TRUE(profile.isValid());
    TerminalRun run(newTag(), c.keepProfile ? profile.path() : QString());
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.waitForOutput("is up", kStartLimitMs)) << run.output().toStdString();
    // The home line closes the block.
    ASSERT_TRUE(waitUntil([&] { return run.output().indexOf('\n', run.output().indexOf("Home: ")) > 0; }, 10000,
                          [&] { run.pump(); }))
        << run.output().toStdString();
    const QString shown = QString::fromUtf8(run.output());

    // The run was found whole: the tag reaches everything it starts.
    const QStringList started = names(processesOfRun(run.tag()));
    for (const char* expected :
         {"zelk_vpn_mobile", "zelk_fake_backe", "fake_vpn_servic", "dbus-daemon", "gnome-keyring-d"}) {
      EXPECT_TRUE(started.filter(QLatin1String(expected)).size() == 1)
          << expected << ": " << started.join(", ").toStdString();
    }
    const auto home = QRegularExpression(QStringLiteral("Home: (\\S+)")).match(shown).captured(1);
    ASSERT_FALSE(home.isEmpty()) << shown.toStdString();
    EXPECT_TRUE(QFileInfo(home).isDir()) << home.toStdString();
    const auto log = QRegularExpression(QStringLiteral("the application's: ([^\\s)]+)")).match(shown).captured(1);
    ASSERT_FALSE(log.isEmpty()) << shown.toStdString();

    if (first) {
      first = false;
      // The block names every code the stand-in takes, with what it shows, and how to stop.
      for (const auto& [code, what] : localRunCodes()) {
        EXPECT_TRUE(shown.contains(code + QStringLiteral("  ") + what)) << code.toStdString();
      }
      EXPECT_TRUE(shown.contains(QStringLiteral("Ctrl+C"))) << shown.toStdString();
      EXPECT_TRUE(shown.contains(QStringLiteral("throw-away"))) << shown.toStdString();

      // A second run says that one is up, and starts nothing.
      const QByteArray second = newTag();
      const auto beside = runBeside(second);
      EXPECT_EQ(beside.exitCode, 1) << beside.output.toStdString();
      EXPECT_TRUE(beside.output.contains(QStringLiteral("already running (pid %1)").arg(run.pid())))
          << beside.output.toStdString();
      EXPECT_EQ(names(processesOfRun(second)), QStringList());
    }
    if (c.keepProfile) {
      EXPECT_TRUE(shown.contains(QStringLiteral("ZELK_RUN_PROFILE=") + profile.path())) << shown.toStdString();
      EXPECT_TRUE(home.startsWith(profile.path())) << home.toStdString();
    }

    QElapsedTimer sinceStop;
    sinceStop.start();
    c.stop(run);
    const bool over = waitUntil([&] { return processesOfRun(run.tag()).isEmpty() && takenPorts().isEmpty(); },
                                kStopLimitMs, [&] { run.pump(); });
    EXPECT_TRUE(over) << "after " << sinceStop.elapsed()
                      << " ms still running: " << names(processesOfRun(run.tag())).join(", ").toStdString()
                      << "; ports taken: " << takenPorts().join(", ").toStdString();
    std::printf("[ stopped  ] %s: everything gone after %lld ms\n", c.name,
                static_cast<long long>(sinceStop.elapsed()));
    EXPECT_TRUE(waitUntil([&] { return run.ended(); }, 2000, [&] { run.pump(); }));

    QFile appLog(log);
    ASSERT_TRUE(appLog.open(QIODevice::ReadOnly)) << log.toStdString();
    const QByteArray logged = appLog.readAll();
    EXPECT_TRUE(logged.contains("Quitting: stopping the VPN engine")) << "the application quit by its exit path";
    EXPECT_FALSE(logged.contains("Quitting: the VPN engine did not stop in time"));
    // Start-up says nothing that reads like a fault.
    for (const char* noise : {"Failed to set icon", "[ERROR", "Failed to set fd limit"}) {
      EXPECT_FALSE(logged.contains(noise)) << noise;
    }
    EXPECT_FALSE(run.output().contains("Failed to set fd limit"));
    if (c.keepProfile) {
      EXPECT_TRUE(QFileInfo(home).isDir()) << "a kept profile stays";
    } else {
      EXPECT_FALSE(QFileInfo::exists(home)) << "the throw-away home goes with the run";
    }
  }
}

TEST_F(LocalRunTest, PortsTakenByAnotherProgramAreNamedAndNothingStarts) {
  QTcpServer squatter;
  ASSERT_TRUE(squatter.listen(QHostAddress::LocalHost, 10808));
  const QByteArray tag = newTag();
  const auto run = runBeside(tag);
  EXPECT_EQ(run.exitCode, 1) << run.output.toStdString();
  EXPECT_TRUE(run.output.contains(QStringLiteral("already listens on port(s) 10808"))) << run.output.toStdString();
  EXPECT_EQ(names(processesOfRun(tag)), QStringList());
}

}  // namespace
