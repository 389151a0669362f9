/*
 * Turns SIGTERM, SIGINT and SIGHUP into a callback on the Qt event loop. The signal handler writes
 * one byte into a socket pair; a notifier on the other end wakes the loop, takes the byte and runs
 * the callback there. The global pair doubles as the installed flag, so a later call returns
 * without using its callback.
 */
#include "foundation/shutdown/termination_signals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace zelk::shutdown {
namespace {

int g_signalPipe[2] = {-1, -1};

// Only async-signal-safe work here: the event loop does the rest.
extern "C" void onSignal(int signalNumber) {
  const char byte = static_cast<char>(signalNumber);
  [[maybe_unused]] const auto written = ::write(g_signalPipe[0], &byte, 1);
}

}  // namespace

void installTerminationHandler(std::function<void()> onTerminate) {
  if (g_signalPipe[0] != -1) {
    return;
  }
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0) {
    return;
  }
  auto* notifier = new QSocketNotifier(g_signalPipe[1], QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [callback = std::move(onTerminate)] {
    char byte = 0;
    // Takes one byte per wake-up; the notifier fires again while more remain, so each queued byte
    // gets its own call.
    [[maybe_unused]] const auto got = ::read(g_signalPipe[1], &byte, 1);
    callback();
  });

  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
  // The terminal it was started from went away.
  ::sigaction(SIGHUP, &action, nullptr);
}

}  // namespace zelk::shutdown
