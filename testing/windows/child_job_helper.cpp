// The child-binding test's processes.
//   child_job_helper parent   starts "child_job_helper child" through the binding layer,
//                             prints "child <pid>" and waits to be killed
//   child_job_helper child    prints "in-job 1" (or 0) as its very first work, then waits

#include "foundation/process/child_job_win.h"
#include "foundation/process/command_line.h"

#include <cstdio>
#include <string>

int wmain(int argc, wchar_t** argv) {
  const std::wstring mode = argc > 1 ? argv[1] : L"";
  if (mode == L"child") {
    BOOL inJob = FALSE;
    IsProcessInJob(GetCurrentProcess(), nullptr, &inJob);
    std::printf("in-job %d\n", inJob ? 1 : 0);
    std::fflush(stdout);
    Sleep(INFINITE);
    return 0;
  }
  if (mode != L"parent") {
    return 2;
  }
  wchar_t self[32768];
  GetModuleFileNameW(nullptr, self, 32768);
  std::wstring line = zelk::process::windowsCommandLine(self, {L"child"});
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION child{};
  if (!CreateProcessW(self, line.data(), nullptr, nullptr, TRUE, zelk::process::win::kBoundChildFlags, nullptr, nullptr,
                      &startup, &child)) {
    return 3;
  }
  std::printf("child %lu\n", child.dwProcessId);
  std::fflush(stdout);
  if (const DWORD error = zelk::process::win::bindAndRelease(child.hProcess, child.hThread); error != 0) {
    std::printf("bind failed %lu\n", error);
    std::fflush(stdout);
  }
  Sleep(INFINITE);
  return 0;
}
