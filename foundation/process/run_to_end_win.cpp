/*
 * Starts a Windows program and blocks until it ends or its time runs out. runToEnd builds the
 * quoted command line and merges the environment, starts the child and passes its handles to
 * bindAndRelease before waiting. A child that is late is ended, and the exit code is read after
 * that. A failed start returns early with the system's error code, before there are handles to
 * close.
 */
#include "foundation/process/run_to_end_win.h"

#include "foundation/process/child_job_win.h"
#include "foundation/process/command_line.h"

#include <cwctype>

namespace zelk::process::win {

namespace {

// `entry` is a whole NAME=value string, so "=" must follow right after the name: PATHEXT=.EXE does
// not match PATH. Case is ignored, as Windows does for variable names.
bool sameName(const std::wstring& entry, const std::wstring& name) {
  if (entry.size() <= name.size() || entry[name.size()] != L'=') {
    return false;
  }
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (std::towupper(entry[i]) != std::towupper(name[i])) {
      return false;
    }
  }
  return true;
}

// This process's variables with `extra` added or replacing theirs, as CreateProcessW takes them.
std::wstring environmentBlock(const std::vector<std::pair<std::wstring, std::wstring>>& extra) {
  std::wstring block;
  if (LPWCH current = GetEnvironmentStringsW()) {
    for (const wchar_t* entry = current; *entry != L'\0'; entry += wcslen(entry) + 1) {
      const std::wstring text(entry);
      bool replaced = false;
      for (const auto& [name, value] : extra) {
        replaced = replaced || sameName(text, name);
      }
      if (!replaced) {
        block += text;
        block.push_back(L'\0');
      }
    }
    FreeEnvironmentStringsW(current);
  }
  for (const auto& [name, value] : extra) {
    block += name + L"=" + value;
    block.push_back(L'\0');
  }
  // The block's end is marked by an empty string, so this terminator comes on top of the last
  // entry's own.
  block.push_back(L'\0');
  return block;
}

}  // namespace

RunOutcome runToEnd(const std::wstring& program, const std::vector<std::wstring>& arguments,
                    const std::vector<std::pair<std::wstring, std::wstring>>& environment, DWORD timeoutMs) {
  RunOutcome outcome;
  // CreateProcessW may write into the command line, so it gets a buffer of our own that can be
  // changed.
  std::wstring line = windowsCommandLine(program, arguments);
  std::wstring block = environmentBlock(environment);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION child{};
  // The program is named by its path, never looked up; nothing of ours is inherited.
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE,
                      CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | kBoundChildFlags, block.data(), nullptr, &startup,
                      &child)) {
    outcome.error = GetLastError();
    return outcome;
  }
  outcome.started = true;
  (void)bindAndRelease(child.hProcess, child.hThread);
  if (WaitForSingleObject(child.hProcess, timeoutMs) != WAIT_OBJECT_0) {
    outcome.timedOut = true;
    TerminateProcess(child.hProcess, 1);
    // TerminateProcess returns before the child is gone. Without this wait the exit code below
    // could still read as STILL_ACTIVE.
    WaitForSingleObject(child.hProcess, 2000);
  }
  GetExitCodeProcess(child.hProcess, &outcome.exitCode);
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  return outcome;
}

}  // namespace zelk::process::win
