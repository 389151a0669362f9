/*
 * Starts a child process with its standard output tied to a pipe, then polls that pipe for lines
 * and waits on the process handle for its exit. start() must succeed before output is read, and
 * text read past a line end is kept for the next readLine(). The destructor ends a child that
 * still runs before it closes the handles. The converters between UTF-8 and UTF-16 call the system
 * twice, first to measure and then to fill.
 */
#include "testing/windows/windows_child.h"

#include "foundation/process/command_line.h"

namespace zelk::testing {

std::wstring wide(const std::string& text) {
  // The length is passed explicitly, so no terminator is counted: the three UTF-8 bytes of "€"
  // give size 1. Empty text gives 0 and an empty result.
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

std::string narrow(const std::wstring& text) {
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
  return out;
}

std::wstring helperProgram(const std::wstring& name) { return wide(ZELK_WINDOWS_HELPER_DIR) + L"/" + name; }

WindowsChild::~WindowsChild() {
  kill();
  if (_output != nullptr) {
    CloseHandle(_output);
  }
  if (_process != nullptr) {
    CloseHandle(_process);
  }
}

bool WindowsChild::start(const std::wstring& program, const std::vector<std::wstring>& arguments, DWORD flags) {
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&_output, &writeEnd, &inherit, 0)) {
    return false;
  }
  // CreatePipe made both ends inheritable; the child needs just the write end, so the read end is
  // withdrawn.
  SetHandleInformation(_output, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = writeEnd;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  std::wstring line = process::windowsCommandLine(program, arguments);
  PROCESS_INFORMATION created{};
  const BOOL ok =
      CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr, &startup, &created);
  // While this process held a write end, the pipe would not break and readLine() could not notice
  // the child's exit before its deadline.
  CloseHandle(writeEnd);
  if (!ok) {
    return false;
  }
  CloseHandle(created.hThread);
  _process = created.hProcess;
  _processId = created.dwProcessId;
  return true;
}

std::optional<std::string> WindowsChild::readLine(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (const auto end = _pending.find('\n'); end != std::string::npos) {
      std::string line = _pending.substr(0, end);
      _pending.erase(0, end + 1);
      if (!line.empty() && line.back() == '\r') {
        line.pop_back();
      }
      return line;
    }
    DWORD available = 0;
    // Peeking first keeps ReadFile from blocking past the deadline. It fails once the write end is
    // closed and the pipe is drained, so nullopt may come early; an unfinished last line stays in
    // _pending.
    if (!PeekNamedPipe(_output, nullptr, 0, nullptr, &available, nullptr) ||
        std::chrono::steady_clock::now() >= deadline) {
      return std::nullopt;
    }
    if (available == 0) {
      Sleep(5);
      continue;
    }
    char chunk[256];
    DWORD got = 0;
    if (!ReadFile(_output, chunk, sizeof(chunk), &got, nullptr)) {
      return std::nullopt;
    }
    _pending.append(chunk, got);
  }
}

std::optional<DWORD> WindowsChild::waitForExit(std::chrono::milliseconds timeout) {
  if (_process == nullptr || WaitForSingleObject(_process, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) {
    return std::nullopt;
  }
  DWORD code = 0;
  GetExitCodeProcess(_process, &code);
  return code;
}

void WindowsChild::kill() {
  // A child never started or already ended is left alone, so the destructor can call this again
  // after an explicit kill().
  if (_process != nullptr && WaitForSingleObject(_process, 0) == WAIT_TIMEOUT) {
    TerminateProcess(_process, 1);
    WaitForSingleObject(_process, 5000);
  }
}

}  // namespace zelk::testing
