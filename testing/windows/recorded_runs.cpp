/*
 * Collects JSON lines that child programs write to a temporary file, whose path they find in an
 * inherited environment variable. Construction names the file and sets the variable, so a child
 * must be started after it. Reading reopens the file from its start each time, and destruction
 * clears the variable and deletes the file.
 */
#include "testing/windows/recorded_runs.h"

#include "testing/windows/windows_child.h"

#include <windows.h>

#include <atomic>
#include <thread>

namespace zelk::testing {

RecordedRuns::RecordedRuns() {
  static std::atomic<int> counter{0};
  wchar_t temp[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH + 1, temp);
  // Process id and counter keep parallel test processes and successive objects apart: the second
  // object in process 4120 gets zelk-runs-4120-2.jsonl.
  _path = std::wstring(temp) + L"zelk-runs-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
          std::to_wstring(++counter) + L".jsonl";
  DeleteFileW(_path.c_str());
  SetEnvironmentVariableW(L"ZELK_RECORD_FILE", _path.c_str());
}

RecordedRuns::~RecordedRuns() {
  SetEnvironmentVariableW(L"ZELK_RECORD_FILE", nullptr);
  DeleteFileW(_path.c_str());
}

std::vector<nlohmann::json> RecordedRuns::runs() const {
  std::vector<nlohmann::json> found;
  HANDLE file =
      CreateFileW(_path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  // A file that cannot be opened, such as one no child has created yet, counts as no runs.
  if (file == INVALID_HANDLE_VALUE) {
    return found;
  }
  std::string text;
  char chunk[4096];
  DWORD got = 0;
  while (ReadFile(file, chunk, sizeof(chunk), &got, nullptr) && got > 0) {
    text.append(chunk, got);
  }
  CloseHandle(file);
  std::size_t start = 0;
  // Text is parsed up to the last newline, so a record still being written is left for a later
  // read.
  for (auto end = text.find('\n'); end != std::string::npos; start = end + 1, end = text.find('\n', start)) {
    found.push_back(nlohmann::json::parse(text.substr(start, end - start)));
  }
  return found;
}

std::vector<nlohmann::json> RecordedRuns::awaitRuns(std::size_t count, std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  auto found = runs();
  while (found.size() < count && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    found = runs();
  }
  return found;
}

}  // namespace zelk::testing
