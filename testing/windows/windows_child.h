#pragma once

#include <windows.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace zelk::testing {

// A helper program started by a Windows test, its standard output read line by line.
class WindowsChild {
 public:
  WindowsChild() = default;
  ~WindowsChild();
  WindowsChild(const WindowsChild&) = delete;
  WindowsChild& operator=(const WindowsChild&) = delete;

  // Starts `program` with `arguments` (each quoted on its own), with `flags` for CreateProcess.
  [[nodiscard]] bool start(const std::wstring& program, const std::vector<std::wstring>& arguments, DWORD flags = 0);
  // The next line of its output (without the line end), or nullopt when none came in time.
  [[nodiscard]] std::optional<std::string> readLine(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Its exit code, or nullopt while it still runs after `timeout`.
  [[nodiscard]] std::optional<DWORD> waitForExit(std::chrono::milliseconds timeout);
  void kill();

  [[nodiscard]] HANDLE process() const { return _process; }
  [[nodiscard]] DWORD processId() const { return _processId; }

 private:
  HANDLE _process = nullptr;
  DWORD _processId = 0;
  HANDLE _output = nullptr;
  std::string _pending;
};

// A helper program of the suite, beside the test programs' build (HELPER_DIR names it).
[[nodiscard]] std::wstring helperProgram(const std::wstring& name);

// UTF-8 and UTF-16, for the tests' texts.
[[nodiscard]] std::wstring wide(const std::string& text);
[[nodiscard]] std::string narrow(const std::wstring& text);

}  // namespace zelk::testing
