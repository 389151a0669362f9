#include "foundation/process/child_binding.h"

#include <QProcess>

#include <csignal>

#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#include <unistd.h>
#endif

namespace zelk::process {

void ChildBinding::prepare(QProcess& process) {
#ifdef Q_OS_LINUX
  const pid_t parent = ::getpid();
  // Runs in the child between fork and exec: system calls only.
  process.setChildProcessModifier([parent] {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A parent that died before the line above left the child to init: end now.
    if (::getppid() != parent) {
      ::_exit(127);
    }
  });
#else
  (void)process;
#endif
}

void ChildBinding::adopt(QProcess&) {}

}  // namespace zelk::process
