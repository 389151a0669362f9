#include "testing/fake_vpn_service/fake_vpn_service_process.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <ostream>
#include <string>
#include <memory>
#include <vector>

namespace {

// The real program, started offscreen: it must come up and end cleanly when asked to stop.
class MainProcessTest : public ::testing::TestWithParam<int> {};

TEST_P(MainProcessTest, StopsCleanlyOnTerminationSignal) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  QProcess app;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("HOME", home.path());
  env.insert("XDG_CONFIG_HOME", home.filePath("config"));
  env.insert("ZELK_PIPE_DIR", home.filePath("pipes"));
  // Nothing listens here: the sign-in check fails fast and start-up goes on.
  env.insert("ZELK_API_ORIGIN", "https://127.0.0.1:9");
  app.setProcessEnvironment(env);
  app.setProcessChannelMode(QProcess::MergedChannels);
  app.start(QStringLiteral(ZELK_APP_BINARY), {});
  ASSERT_TRUE(app.waitForStarted(5000));

  QByteArray output;
  if (qEnvironmentVariableIsSet("ZELK_TEST_SESSION")) {
    // With a Secret Service at hand the whole start-up runs: container, clean-ups, sign-in check.
    QElapsedTimer waited;
    waited.start();
    while (!output.contains("main(): Initial route: /access-code") && waited.elapsed() < 20000 &&
           app.state() == QProcess::Running) {
      app.waitForReadyRead(200);
      output += app.readAll();
    }
    ASSERT_TRUE(output.contains("main(): Initial route: /access-code")) << output.toStdString();
  } else {
    // Registration probes the absent service for a while; the signal may come at any point.
    app.waitForFinished(1500);
  }
  ASSERT_EQ(app.state(), QProcess::Running) << (output + app.readAll()).toStdString();
  ::kill(static_cast<pid_t>(app.processId()), GetParam());
  // The clean exit ends with the leak check of a sanitized build, slow on a loaded machine.
  ASSERT_TRUE(app.waitForFinished(30000));
  EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << app.readAll().toStdString();
  EXPECT_EQ(app.exitCode(), 0) << app.readAll().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Signals, MainProcessTest, ::testing::Values(SIGTERM, SIGINT));

// The plugin's search for the outside service (2 s when it is absent) goes on beside the
// window: the first frame comes as soon without the service as with it. The two programs start
// side by side, so a loaded machine slows both alike, and one whose frame waited for the
// search would come those 2 s after its twin.
class FirstFrameProgram {
 public:
  explicit FirstFrameProgram(const std::string& pipeDirectory) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("HOME", _home.path());
    env.insert("XDG_CONFIG_HOME", _home.filePath("config"));
    env.insert("ZELK_PIPE_DIR", QString::fromStdString(pipeDirectory));
    env.insert("ZELK_API_ORIGIN", "https://127.0.0.1:9");
    _app.setProcessEnvironment(env);
    _app.setProcessChannelMode(QProcess::MergedChannels);
  }
  ~FirstFrameProgram() {
    _app.kill();
    _app.waitForFinished(5000);
  }

  bool start() {
    _app.start(QStringLiteral(ZELK_APP_BINARY), {});
    return _app.waitForStarted(5000);
  }
  void read() {
    _app.waitForReadyRead(25);
    _output += _app.readAll();
  }
  // Its first frame and the end of its search for the service are both in its output.
  [[nodiscard]] bool done(const QByteArray& searchEnded) const {
    return _app.state() != QProcess::Running ||
           (_output.contains("main(): First frame after ") && _output.contains(searchEnded));
  }
  // The first frame's time as the program tells it, -1 before it came.
  [[nodiscard]] qint64 firstFrameMs() const {
    const auto at = _output.indexOf("main(): First frame after ");
    return at < 0 ? -1 : _output.mid(at + 26).split(' ').value(0).toLongLong();
  }
  [[nodiscard]] const QByteArray& output() const { return _output; }

 private:
  QTemporaryDir _home;
  QProcess _app;
  QByteArray _output;
};

TEST(FirstFrameTest, ComesAsSoonWithoutTheServiceAsWithIt) {
  zelk::testing::FakeVpnService service;
  ASSERT_TRUE(service.start());
  zelk::testing::FakeVpnService absent;  // its folder, no service
  FirstFrameProgram with(service.directory());
  FirstFrameProgram without(absent.directory());
  ASSERT_TRUE(with.start());
  ASSERT_TRUE(without.start());
  const QByteArray found = "VeviDadPlugin: VpnRuntime initialized successfully";
  const QByteArray notFound = "VeviDadPlugin: VpnRuntime init failed after retries";
  QElapsedTimer timer;
  timer.start();
  while (!(with.done(found) && without.done(notFound)) && timer.elapsed() < 30000) {
    with.read();
    without.read();
  }
  ASSERT_GE(with.firstFrameMs(), 0) << with.output().toStdString();
  ASSERT_GE(without.firstFrameMs(), 0) << without.output().toStdString();
  ASSERT_TRUE(without.output().contains(notFound)) << without.output().toStdString();
  std::printf("[ figures  ] first frame with the service after %lld ms, without it after %lld ms\n",
              static_cast<long long>(with.firstFrameMs()), static_cast<long long>(without.firstFrameMs()));
  EXPECT_LT(without.firstFrameMs(), with.firstFrameMs() + 2000) << "the first frame waited for the search";
  // Generous for a sanitized build on a loaded machine; a step that waited for a time-out
  // (the pipe's, the backend's) would pass it.
  EXPECT_LT(with.firstFrameMs(), 10000);
}

// Quitting while the outside service still thinks over the kill-switch change that the quit
// itself asks for: the program gives the engine its time (5 s), then ends cleanly while the
// plugin's command is still at the service, which answers only after the test has waited.
TEST(MainProcessQuitTest, EndsCleanlyWhileAKillSwitchChangeIsAtTheService) {
  if (!qEnvironmentVariableIsSet("ZELK_TEST_SESSION")) {
    GTEST_SKIP() << "needs the private session of scripts/with-test-session (the keychain)";
  }
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  zelk::testing::FakeVpnService service;
  constexpr qint64 kEngineLimitMs = 5000;
  // The clean end after it, with a sanitized build's leak check, slow on a loaded machine.
  constexpr qint64 kOwnEndMs = 30000;
  ASSERT_TRUE(service.start({"slow=" + std::to_string(kEngineLimitMs + kOwnEndMs + 20000) + "@set_kill_switch"}));
  QProcess app;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("HOME", home.path());
  env.insert("XDG_CONFIG_HOME", home.filePath("config"));
  env.insert("ZELK_PIPE_DIR", QString::fromStdString(service.directory()));
  env.insert("ZELK_API_ORIGIN", "https://127.0.0.1:9");
  app.setProcessEnvironment(env);
  app.setProcessChannelMode(QProcess::MergedChannels);
  app.start(QStringLiteral(ZELK_APP_BINARY), {});
  ASSERT_TRUE(app.waitForStarted(5000));
  QByteArray output;
  auto read = [&] {
    app.waitForReadyRead(50);
    output += app.readAll();
  };
  QElapsedTimer waited;
  waited.start();
  while (!(output.contains("main(): Initial route: ") && output.contains("VpnRuntime initialized successfully")) &&
         waited.elapsed() < 30000 && app.state() == QProcess::Running) {
    read();
  }
  ASSERT_EQ(app.state(), QProcess::Running) << output.toStdString();
  service.clearJournal();

  QElapsedTimer quitting;
  quitting.start();
  ::kill(static_cast<pid_t>(app.processId()), SIGTERM);
  qint64 gaveUp = -1;
  while (app.state() == QProcess::Running && quitting.elapsed() < kEngineLimitMs + kOwnEndMs) {
    read();
    if (gaveUp < 0 && output.contains("Quitting: the VPN engine did not stop in time")) {
      gaveUp = quitting.elapsed();
    }
  }
  std::printf("[ figures  ] quit: gave the engine up after %lld ms, ended after %lld ms\n",
              static_cast<long long>(gaveUp), static_cast<long long>(quitting.elapsed()));
  output += app.readAll();
  ASSERT_EQ(app.state(), QProcess::NotRunning) << output.toStdString();
  EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << output.toStdString();
  EXPECT_EQ(app.exitCode(), 0) << output.toStdString();
  ASSERT_FALSE(service.requests().empty()) << "the quit sent no kill-switch change";
  EXPECT_NE(service.requests().front().find("set_kill_switch"), std::string::npos) << service.requests().front();
  // Given up at the exit's limit (late by what a loaded machine's timers are late), not
  // waiting for the service.
  EXPECT_GE(gaveUp, 0) << output.toStdString();
  EXPECT_LT(gaveUp, kEngineLimitMs + 3000) << "the quit waited past its limit";
}

// A hand-edited preferences file: past the gate and onboarding, one key holding a value of
// another type. Started with and without an activation link, the program must come up,
// show its window and stay up until asked to stop.
struct MistypedCase {
  const char* name;
  const char* line;
  friend void PrintTo(const MistypedCase& c, std::ostream* out) { *out << c.line; }
};

class MistypedPreferenceTest : public ::testing::TestWithParam<MistypedCase> {};

TEST_P(MistypedPreferenceTest, ProgramStaysUpAndShowsItsWindow) {
  if (!qEnvironmentVariableIsSet("ZELK_TEST_SESSION")) {
    GTEST_SKIP() << "needs the private session of scripts/with-test-session (the keychain)";
  }
  const auto& c = GetParam();
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  ASSERT_TRUE(QDir().mkpath(home.filePath("config/Zelk")));
  QFile file(home.filePath("config/Zelk/zelk_vpn_mobile.ini"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QByteArray("[General]\ncode_entered=true\nonboarding_complete=true\n") + c.line + "\n");
  file.close();

  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("HOME", home.path());
  env.insert("XDG_CONFIG_HOME", home.filePath("config"));
  env.insert("ZELK_PIPE_DIR", home.filePath("pipes"));
  env.insert("ZELK_API_ORIGIN", "https://127.0.0.1:9");
  const QStringList argumentSets[] = {{}, {QStringLiteral("vevidad://access-code?code=ABC")}};
  std::vector<std::unique_ptr<QProcess>> apps;
  for (const auto& arguments : argumentSets) {
    auto app = std::make_unique<QProcess>();
    app->setProcessEnvironment(env);
    app->setProcessChannelMode(QProcess::MergedChannels);
    app->start(QStringLiteral(ZELK_APP_BINARY), arguments);
    ASSERT_TRUE(app->waitForStarted(5000));
    apps.push_back(std::move(app));
  }
  std::vector<QByteArray> outputs(apps.size());
  auto readAll = [&] {
    for (std::size_t i = 0; i < apps.size(); ++i) {
      apps[i]->waitForReadyRead(20);
      outputs[i] += apps[i]->readAll();
    }
  };
  auto cameUp = [](const QByteArray& output) {
    return output.contains("main(): First frame after ") && output.contains("main(): Initial route: ");
  };
  QElapsedTimer waited;
  waited.start();
  while (waited.elapsed() < 30000 && !(cameUp(outputs[0]) && cameUp(outputs[1]))) {
    readAll();
  }
  // The link is acted on after the first frame; give it time to do harm.
  QElapsedTimer settle;
  settle.start();
  while (settle.elapsed() < 1500) {
    readAll();
  }
  for (std::size_t i = 0; i < apps.size(); ++i) {
    SCOPED_TRACE(i == 0 ? "without a link" : "with a link");
    EXPECT_TRUE(cameUp(outputs[i])) << outputs[i].toStdString();
    EXPECT_FALSE(outputs[i].contains("Start-up stopped")) << outputs[i].toStdString();
    ASSERT_EQ(apps[i]->state(), QProcess::Running) << outputs[i].toStdString();
  }
  // Both asked at once: each clean end, with its leak check, takes a while on a loaded machine.
  for (const auto& app : apps) {
    ::kill(static_cast<pid_t>(app->processId()), SIGTERM);
  }
  for (std::size_t i = 0; i < apps.size(); ++i) {
    SCOPED_TRACE(i == 0 ? "without a link" : "with a link");
    auto& app = *apps[i];
    ASSERT_TRUE(app.waitForFinished(30000));
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << (outputs[i] + app.readAll()).toStdString();
    EXPECT_EQ(app.exitCode(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(EveryKey, MistypedPreferenceTest,
                         ::testing::Values(MistypedCase{"code_entered", "code_entered=yes"},
                                           MistypedCase{"onboarding_complete", "onboarding_complete=7"},
                                           MistypedCase{"app_language", "app_language=true"},
                                           MistypedCase{"auto_connect_enabled", "auto_connect_enabled=yes"},
                                           MistypedCase{"favorite_server_ids_v1", "favorite_server_ids_v1=true"},
                                           MistypedCase{"multihop_enabled_v1", "multihop_enabled_v1=on"},
                                           MistypedCase{"multihop_entry_id_v1", "multihop_entry_id_v1=7"},
                                           MistypedCase{"multihop_middle_id_v1", "multihop_middle_id_v1=false"},
                                           MistypedCase{"multihop_exit_id_v1", "multihop_exit_id_v1=a, b"},
                                           MistypedCase{"zelk_vpn_session_registry", "zelk_vpn_session_registry=42"},
                                           MistypedCase{"vpn_connection_restore", "vpn_connection_restore=[\"a\"]"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
