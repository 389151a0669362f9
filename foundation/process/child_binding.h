#pragma once

class QProcess;

namespace zelk::process {

// Ties a child program's life to this process's: it ends when this process ends, also by a
// kill or a crash, so no tunnel program goes on serving a session nobody owns.
class ChildBinding {
 public:
  // Before the start. Linux: the child gets SIGKILL when the thread that starts it ends, and
  // ends at once when this process died before that took hold. Windows: the child starts
  // suspended.
  static void prepare(QProcess& process);
  // Once the child was created, before it ran. Windows: it joins a job that ends its members
  // when the job's last handle (held by this process alone) closes, and only then runs.
  static void adopt(QProcess& process);

  ChildBinding() = delete;
};

}  // namespace zelk::process
