#pragma once
// A private X display for tests that show the real program: Xvfb, and trayer as the tray
// host when asked. Every program started here (the hosts and the program under test) runs in
// a process group of its own, keeps none of the test's descriptors but its standard streams,
// and ends with the test: stop() at teardown, and the kernel's parent-death signal when the
// test is killed or crashes. A failing run leaves no server, tray host or lock file behind.
//
//   X11TestDisplay display;
//   ASSERT_TRUE(display.start({1440, 900}, &error)) << error;
//   ASSERT_TRUE(display.startTrayHost(&error)) << error;
//   QProcess app;
//   app.setProcessEnvironment(display.environment());
//   X11TestDisplay::bind(app);
//   app.start(...);

#include <QProcess>
#include <QProcessEnvironment>
#include <QSize>
#include <QString>

#include <csignal>
#include <memory>

namespace zelk::x11 {
class Display;
}

namespace zelk::app {

class X11TestDisplay {
 public:
  X11TestDisplay();
  ~X11TestDisplay();
  X11TestDisplay(const X11TestDisplay&) = delete;
  X11TestDisplay& operator=(const X11TestDisplay&) = delete;

  // Starts Xvfb on a display number it picks itself and waits until it answers.
  bool start(QSize screen, QString* error);
  // Starts trayer and waits until it owns the tray selection.
  bool startTrayHost(QString* error);
  // Closes the test's client, stops the tray host, then the server. Stop the program under
  // test before.
  void stop();

  // ":N" once started.
  [[nodiscard]] const QString& name() const { return _name; }
  // The system environment with DISPLAY set to this display.
  [[nodiscard]] QProcessEnvironment environment() const;
  // The X client of the test itself; null before start().
  [[nodiscard]] x11::Display* client() const { return _client.get(); }
  [[nodiscard]] qint64 serverPid() const { return _server.processId(); }
  [[nodiscard]] qint64 trayHostPid() const { return _trayHost.processId(); }

  // Before QProcess::start: a process group of its own, `deathSignal` when the test ends,
  // every descriptor past the standard streams closed at exec.
  static void bind(QProcess& process, int deathSignal = SIGKILL);
  // Asks the process's group to stop, then kills it after `graceMs`.
  static void stopGroup(QProcess& process, int graceMs);

 private:
  QProcess _server;
  QProcess _trayHost;
  QString _name;
  std::unique_ptr<x11::Display> _client;
};

}  // namespace zelk::app
