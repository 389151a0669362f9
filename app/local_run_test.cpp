// scripts/run-local as a new user starts it: the stand-ins, then the application, then the
// block that says how to sign in and stop. A stop signal to the script ends all of them.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

namespace {

// The live processes whose parent is `parent`.
QList<int> childrenOf(int parent) {
  QList<int> out;
  for (const auto& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
    if (!stat.open(QIODevice::ReadOnly)) {
      continue;
    }
    const auto text = QString::fromLatin1(stat.readAll());
    const auto rest = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (rest.size() > 1 && rest[0] != QLatin1String("Z") && rest[1].toInt() == parent) {
      out.append(entry.toInt());
    }
  }
  return out;
}

bool alive(int pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) {
    return false;
  }
  const auto text = QString::fromLatin1(stat.readAll());
  return text.mid(text.lastIndexOf(')') + 2, 1) != QLatin1String("Z");
}

TEST(LocalRunTest, PrintsHowToSignInAndAStopSignalEndsEverything) {
  if (!qEnvironmentVariableIsSet("ZELK_TEST_SESSION")) {
    GTEST_SKIP() << "needs the private session of scripts/with-test-session";
  }
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  QProcess script;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("HOME", home.path());
  env.insert("XDG_CONFIG_HOME", home.filePath("config"));
  env.insert("ZELK_PIPE_DIR", home.filePath("pipes"));
  script.setProcessEnvironment(env);
  script.setProcessChannelMode(QProcess::MergedChannels);
  QByteArray output;
  QObject::connect(&script, &QProcess::readyRead, [&] { output += script.readAll(); });
  script.start(QStringLiteral("bash"), {qEnvironmentVariable("ZELK_SOURCE_DIR") + "/scripts/run-local",
                                        qEnvironmentVariable("ZELK_BINARY_DIR")});
  ASSERT_TRUE(script.waitForStarted(5000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return output.contains("is up") || script.state() != QProcess::Running; }, 90000));
  QTest::qWait(200);
  ASSERT_TRUE(output.contains("is up")) << output.toStdString();
  for (const char* code : {"ZELK-DEMO-PREMIUM", "ZELK-DEMO-BASIC"}) {
    EXPECT_TRUE(output.contains(code)) << output.toStdString();
  }
  EXPECT_TRUE(output.contains("Ctrl+C")) << output.toStdString();
  const auto logs =
      QRegularExpression(QStringLiteral("the application's: ([^\\s)]+)")).match(QString::fromUtf8(output));
  ASSERT_TRUE(logs.hasMatch()) << output.toStdString();

  const int scriptPid = static_cast<int>(script.processId());
  const QList<int> started = childrenOf(scriptPid);
  EXPECT_GE(started.size(), 3) << "the backend, the VPN service and the application";

  ::kill(scriptPid, SIGTERM);
  ASSERT_TRUE(script.waitForFinished(20000)) << output.toStdString();
  for (const int pid : started) {
    EXPECT_FALSE(alive(pid)) << "process " << pid << " outlived the script";
  }
  QFile appLog(logs.captured(1));
  ASSERT_TRUE(appLog.open(QIODevice::ReadOnly));
  EXPECT_TRUE(appLog.readAll().contains("Quitting: stopping the VPN engine"))
      << "the application quit by its exit path";
}

}  // namespace
