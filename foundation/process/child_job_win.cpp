/*
 * Keeps one kill-on-close job for the whole process and puts suspended children into it before
 * resuming them.
 */
#include "foundation/process/child_job_win.h"

namespace zelk::process::win {

namespace {

struct Job {
  HANDLE handle = nullptr;
  DWORD error = 0;
};

Job makeJob() {
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (job == nullptr) {
    return {nullptr, GetLastError()};
  }
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof(limits))) {
    // Read before CloseHandle, which may overwrite the last error.
    const DWORD error = GetLastError();
    CloseHandle(job);
    return {nullptr, error};
  }
  return {job, 0};
}

}  // namespace

HANDLE bindingJob(DWORD* error) {
  // Initialised once, even with several threads calling; a failure is kept too and is not retried.
  static const Job job = makeJob();
  if (error != nullptr) {
    *error = job.error;
  }
  return job.handle;
}

DWORD bindAndRelease(HANDLE process, HANDLE thread) {
  DWORD error = 0;
  const HANDLE job = bindingJob(&error);
  // With no job, `error` already holds the reason from makeJob(), and a later resume failure does
  // not replace it.
  if (job != nullptr && !AssignProcessToJobObject(job, process)) {
    error = GetLastError();
  }
  // Unbound or not, a child left suspended would hang its caller.
  if (ResumeThread(thread) == static_cast<DWORD>(-1) && error == 0) {
    error = GetLastError();
  }
  return error;
}

}  // namespace zelk::process::win
