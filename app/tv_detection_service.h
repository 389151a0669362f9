#pragma once

#include <QCoroTask>

namespace zelk::app {

// A desktop is never a TV; the flag is kept for the layouts that ask.
class TvDetectionService {
 public:
  static QCoro::Task<> initialize();
  [[nodiscard]] static bool isTv() { return _isTv; }

  TvDetectionService() = delete;

 private:
  static inline bool _isTv = false;
};

}  // namespace zelk::app
