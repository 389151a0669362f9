#pragma once

#include "foundation/failure/ignored_failure.h"

#include <QCoroTask>
#include <QString>

#include <exception>
#include <utility>

namespace zelk::async {

namespace detail {
template <typename T>
QCoro::Task<> runDetached(QCoro::Task<T> task, QString context) {
  try {
    (void)co_await std::move(task);
  } catch (...) {
    failure::reportEscaped(context, std::current_exception());
  }
}
}  // namespace detail

// Lets a started task run on by itself to its end; a failure that escapes it is logged under
// `context` instead of vanishing with the task.
template <typename T>
void detach(QCoro::Task<T> task, QString context) {
  (void)detail::runDetached(std::move(task), std::move(context));
}

}  // namespace zelk::async
