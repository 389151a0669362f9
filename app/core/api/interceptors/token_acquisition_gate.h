#pragma once

#include "foundation/time/clock.h"

#include <QCoroTask>

#include <memory>

namespace zelk::api {

// The process-wide gate that holds requests back while the start-up check fetches a
// token. Absent, pending or completed; used on the UI thread only.
class TokenAcquisitionGate {
 public:
  [[nodiscard]] static TokenAcquisitionGate& instance();

  // When a gate is pending, nothing; otherwise a new pending gate replaces the old one.
  void start();
  // Completes a pending gate; otherwise nothing.
  void complete();
  [[nodiscard]] bool isPending() const;

  // Waits for the pending gate to complete, at most `limit`; returns at once when none is pending.
  [[nodiscard]] QCoro::Task<> wait(time::Duration limit, time::Clock& clock = time::Clock::global());

  struct State;

 private:
  std::shared_ptr<State> _current;
};

}  // namespace zelk::api
