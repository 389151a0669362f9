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

}  // namespace
