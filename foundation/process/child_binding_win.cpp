#include "foundation/process/child_binding.h"

#include <QLoggingCategory>
#include <QProcess>

#include <windows.h>

Q_LOGGING_CATEGORY(lcChildBinding, "zelk.process.binding")

namespace zelk::process {

namespace {

// Made once and never closed: the system closes it when this process ends, however it ends,
// and the job then ends every child in it.
HANDLE bindingJob() {
  static const HANDLE job = [] {
    HANDLE made = ::CreateJobObjectW(nullptr, nullptr);
    if (!made) {
      qCWarning(lcChildBinding) << "could not create the job for child programs:" << ::GetLastError();
      return HANDLE(nullptr);
    }
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!::SetInformationJobObject(made, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
      qCWarning(lcChildBinding) << "could not limit the job for child programs:" << ::GetLastError();
      ::CloseHandle(made);
      return HANDLE(nullptr);
    }
    return made;
  }();
  return job;
}

}  // namespace

void ChildBinding::prepare(QProcess&) {}

void ChildBinding::adopt(QProcess& process) {
  const HANDLE job = bindingJob();
  const auto pid = process.processId();
  if (!job || pid <= 0) {
    return;
  }
  HANDLE child = ::OpenProcess(PROCESS_SET_QUOTA | PROCESS_TERMINATE, FALSE, DWORD(pid));
  if (!child) {
    qCWarning(lcChildBinding) << "could not open child" << pid << ":" << ::GetLastError();
    return;
  }
  if (!::AssignProcessToJobObject(job, child)) {
    qCWarning(lcChildBinding) << "could not bind child" << pid << "to this process:" << ::GetLastError();
  }
  ::CloseHandle(child);
}

}  // namespace zelk::process
