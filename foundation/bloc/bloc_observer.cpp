/*
 * Keeps the process's observer in one slot behind a mutex and writes errors to the log when
 * nothing else is installed. global() copies the shared pointer under the lock, so the observer a
 * caller got stays alive even if setGlobal() replaces it a moment later.
 */
#include "foundation/bloc/bloc_observer.h"
#include "foundation/failure/failure_text.h"

#include <QLoggingCategory>

#include <mutex>

namespace zelk::bloc {
namespace {

Q_LOGGING_CATEGORY(lcBlocObserver, "zelk.bloc.observer")

std::mutex& observerMutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<BlocObserver>& installedObserver() {
  static std::shared_ptr<BlocObserver> observer;
  return observer;
}

}  // namespace

void BlocObserver::onError(const QString& blocName, std::exception_ptr error, const QString& stackTrace) {
  qCWarning(lcBlocObserver).noquote() << "Error in" << blocName << ":" << describe(error) << "(" << stackTrace << ")";
}

void BlocObserver::setGlobal(std::shared_ptr<BlocObserver> observer) {
  const std::lock_guard lock(observerMutex());
  installedObserver() = std::move(observer);
}

std::shared_ptr<BlocObserver> BlocObserver::global() {
  // Built on the first call and kept, so callers get the same default each time the slot is empty.
  static const auto fallback = std::make_shared<BlocObserver>();
  const std::lock_guard lock(observerMutex());
  const auto& observer = installedObserver();
  return observer ? observer : fallback;
}

QString BlocObserver::describe(std::exception_ptr error) { return failure::textOf(error); }

}  // namespace zelk::bloc
