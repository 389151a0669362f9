#include "testing/fake_vpn_service/fake_vpn_service_process.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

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
  ASSERT_TRUE(app.waitForFinished(10000));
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

}  // namespace
