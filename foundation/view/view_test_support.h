#pragma once

#include "foundation/view/navigator.h"

#include <QCoreApplication>
#include <QEvent>

#include <memory>
#include <optional>

namespace zelk::view::testing {

// The answer of one push, filled in when it arrives.
struct Answer {
  bool done = false;
  PageAnswer value;
};

inline QCoro::Task<> collect(QCoro::Task<PageAnswer> task, std::shared_ptr<Answer> out) {
  out->value = co_await task;
  out->done = true;
}

inline std::shared_ptr<Answer> await(QCoro::Task<PageAnswer> task) {
  auto out = std::make_shared<Answer>();
  auto running = collect(std::move(task), out);
  return out;
}

// Delivers posted events, deferred deletions included.
inline void flush() {
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
}

}  // namespace zelk::view::testing
