// A test's stand-in for an application that ends while it still holds a child program: the
// child is dropped after the event loop has ended, as the application's objects are on the
// way out. Exits 0 when the child was killed and reaped by the application's end (no such
// process, not even a zombie), 1 when it was not.

#include "foundation/process/child_process.h"

#include <QCoreApplication>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <memory>

int main(int argc, char** argv) {
  qint64 pid = 0;
  {
    QCoreApplication app(argc, argv);
    auto child = std::make_unique<zelk::process::ChildProcess>();
    QCoro::connect(child->start({QStringLiteral("sleep"), {QStringLiteral("30")}, {}, {}}), &app, [&] {
      pid = child->processId();
      QCoreApplication::quit();
    });
    QCoreApplication::exec();
    child.reset();
  }
  errno = 0;
  const bool gone = pid > 0 && ::kill(static_cast<pid_t>(pid), 0) == -1 && errno == ESRCH;
  std::printf("child %lld %s\n", static_cast<long long>(pid), gone ? "reaped" : "still there");
  return gone ? 0 : 1;
}
