#include "testing/support/x11_test_display.h"

#include "app/tray_host_x11.h"

#include <QDeadlineTimer>
#include <QTest>

#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>

namespace zelk::app {

X11TestDisplay::X11TestDisplay() = default;

X11TestDisplay::~X11TestDisplay() { stop(); }

void X11TestDisplay::bind(QProcess& process, int deathSignal) {
  const pid_t parent = ::getpid();
  // Runs in the child between fork and exec: system calls only.
  process.setChildProcessModifier([parent, deathSignal] {
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, deathSignal);
    // The test died before the line above took hold.
    if (::getppid() != parent) {
      ::_exit(127);
    }
    // Marked rather than closed: QProcess still reports a failed exec through its own pipe.
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
      const long limit = ::sysconf(_SC_OPEN_MAX);
      for (int fd = 3; fd < (limit > 0 && limit < 65536 ? limit : 65536); ++fd) {
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags >= 0) {
          ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
        }
      }
    }
  });
}

void X11TestDisplay::stopGroup(QProcess& process, int graceMs) {
  if (process.state() == QProcess::NotRunning) {
    return;
  }
  const auto group = static_cast<pid_t>(process.processId());
  ::kill(-group, SIGTERM);
  if (!process.waitForFinished(graceMs)) {
    ::kill(-group, SIGKILL);
    process.waitForFinished(3000);
  }
  // Whatever the group's leader left running.
  ::kill(-group, SIGKILL);
}

bool X11TestDisplay::start(QSize screen, QString* error) {
  // SIGTERM when the test dies, so the server still removes its lock file and socket.
  bind(_server, SIGTERM);
  _server.setProcessChannelMode(QProcess::SeparateChannels);
  // The server picks a free display and writes its number to standard output.
  _server.start(QStringLiteral("Xvfb"),
                {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                 QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height()), QStringLiteral("-nolisten"),
                 QStringLiteral("tcp")});
  if (!_server.waitForStarted(5000)) {
    *error = QStringLiteral("Xvfb did not start: ") + _server.errorString();
    return false;
  }
  QByteArray number;
  const QDeadlineTimer deadline(10000);
  while (!number.contains('\n') && !deadline.hasExpired() && _server.state() == QProcess::Running) {
    _server.waitForReadyRead(100);
    number += _server.readAllStandardOutput();
  }
  if (!number.contains('\n')) {
    *error = QStringLiteral("Xvfb named no display: ") + QString::fromLocal8Bit(_server.readAllStandardError());
    return false;
  }
  _name = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
  const bool open = QTest::qWaitFor(
      [&] {
        _client = std::make_unique<x11::Display>(_name.toStdString());
        return _client->isOpen();
      },
      10000);
  if (!open) {
    *error = QStringLiteral("Xvfb did not answer on ") + _name;
    return false;
  }
  return true;
}

bool X11TestDisplay::startTrayHost(QString* error) {
  bind(_trayHost);
  _trayHost.setProcessEnvironment(environment());
  _trayHost.setProcessChannelMode(QProcess::MergedChannels);
  _trayHost.start(QStringLiteral("trayer"),
                  {"--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "160", "--heighttype",
                   "pixel", "--height", "32", "--transparent", "false", "--tint", "0x333333", "--SetDockType", "true"});
  if (!_trayHost.waitForStarted(5000)) {
    *error = QStringLiteral("trayer did not start: ") + _trayHost.errorString();
    return false;
  }
  if (!QTest::qWaitFor([&] { return _client && _client->trayHostPresent(); }, 10000)) {
    *error = QStringLiteral("trayer took no tray selection: ") + QString::fromLocal8Bit(_trayHost.readAll());
    return false;
  }
  return true;
}

void X11TestDisplay::stop() {
  // Closed first: Xlib ends the process when its server goes away.
  _client.reset();
  stopGroup(_trayHost, 3000);
  stopGroup(_server, 8000);
}

QProcessEnvironment X11TestDisplay::environment() const {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DISPLAY"), _name);
  return env;
}

}  // namespace zelk::app
