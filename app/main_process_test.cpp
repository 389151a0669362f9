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
// window: the first frame comes as soon without the service as with it.
class FirstFrameTest : public ::testing::TestWithParam<bool> {};

TEST_P(FirstFrameTest, ComesWithoutWaitingForTheService) {
  const bool serviceRuns = GetParam();
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  zelk::testing::FakeVpnService service;
  if (serviceRuns) {
    ASSERT_TRUE(service.start());
  }
  QProcess app;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("HOME", home.path());
  env.insert("XDG_CONFIG_HOME", home.filePath("config"));
  env.insert("ZELK_PIPE_DIR", QString::fromStdString(service.directory()));
  env.insert("ZELK_API_ORIGIN", "https://127.0.0.1:9");
  app.setProcessEnvironment(env);
  app.setProcessChannelMode(QProcess::MergedChannels);
  QElapsedTimer timer;
  timer.start();
  app.start(QStringLiteral(ZELK_APP_BINARY), {});
  ASSERT_TRUE(app.waitForStarted(5000));
  QByteArray output;
  const QByteArray probesDone = serviceRuns ? "VeviDadPlugin: VpnRuntime initialized successfully"
                                            : "VeviDadPlugin: VpnRuntime init failed after retries";
  while (!(output.contains("main(): First frame after ") && output.contains(probesDone)) && timer.elapsed() < 20000 &&
         app.state() == QProcess::Running) {
    app.waitForReadyRead(50);
    output += app.readAll();
  }
  const auto at = output.indexOf("main(): First frame after ");
  ASSERT_GE(at, 0) << output.toStdString();
  const auto reported = output.mid(at + 26).split(' ').value(0).toLongLong();
  std::printf("[ figures  ] first frame %s the service after %lld ms\n", serviceRuns ? "with" : "without", reported);
  // Without the service the probes take 2 s; the frame does not wait for them. The limit is
  // generous for a sanitised build on a loaded machine.
  if (!serviceRuns) {
    EXPECT_LT(at, output.indexOf(probesDone)) << output.toStdString();
  }
  EXPECT_LT(reported, 4000);
  app.kill();
  app.waitForFinished(5000);
}

INSTANTIATE_TEST_SUITE_P(Service, FirstFrameTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Running" : "Absent"; });

// Quitting while the outside service still thinks over the kill-switch change that the quit
// itself asks for: the program gives the engine its time, then ends cleanly while the plugin's
// command is still at the service.
TEST(MainProcessQuitTest, EndsCleanlyWhileAKillSwitchChangeIsAtTheService) {
  if (!qEnvironmentVariableIsSet("ZELK_TEST_SESSION")) {
    GTEST_SKIP() << "needs the private session of scripts/with-test-session (the keychain)";
  }
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  zelk::testing::FakeVpnService service;
  ASSERT_TRUE(service.start({"slow=8000@set_kill_switch"}));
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
  while (app.state() == QProcess::Running && quitting.elapsed() < 20000) {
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
  // Given up at the exit's limit, before the service answered; what follows is the process's
  // own end (a sanitized build's leak check takes seconds).
  EXPECT_GE(gaveUp, 0) << output.toStdString();
  EXPECT_LT(gaveUp, 8000) << "the quit waited for the service";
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
    auto& app = *apps[i];
    EXPECT_TRUE(cameUp(outputs[i])) << outputs[i].toStdString();
    EXPECT_FALSE(outputs[i].contains("Start-up stopped")) << outputs[i].toStdString();
    ASSERT_EQ(app.state(), QProcess::Running) << outputs[i].toStdString();
    ::kill(static_cast<pid_t>(app.processId()), SIGTERM);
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
