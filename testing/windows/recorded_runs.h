#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <vector>

namespace zelk::testing {

// The runs argument_recorder.exe noted in a file of their own, named to them through
// ZELK_RECORD_FILE while this object lives.
class RecordedRuns {
 public:
  RecordedRuns();
  ~RecordedRuns();
  RecordedRuns(const RecordedRuns&) = delete;
  RecordedRuns& operator=(const RecordedRuns&) = delete;

  // Every run so far, in the order they were noted.
  [[nodiscard]] std::vector<nlohmann::json> runs() const;
  // Waits until at least `count` runs were noted, at most `timeout`.
  [[nodiscard]] std::vector<nlohmann::json> awaitRuns(std::size_t count, std::chrono::milliseconds timeout) const;

 private:
  std::wstring _path;
};

}  // namespace zelk::testing
