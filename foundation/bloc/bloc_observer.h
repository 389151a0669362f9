#pragma once

#include <QString>

#include <exception>
#include <memory>

namespace zelk::bloc {

// The process-wide receiver of every error a state holder reports: exceptions
// thrown by event handlers and events that have no handler. Each error is
// reported once. Called on the UI thread.
class BlocObserver {
 public:
  virtual ~BlocObserver() = default;

  // blocName is the holder's type name as it gave it. C++ exceptions carry no
  // stack trace, so stackTrace names the event the holder was handling.
  // The default writes a warning to the log.
  virtual void onError(const QString& blocName, std::exception_ptr error, const QString& stackTrace);

  // nullptr restores the default observer.
  static void setGlobal(std::shared_ptr<BlocObserver> observer);
  [[nodiscard]] static std::shared_ptr<BlocObserver> global();

  // The text of an error: what() of a std::exception, else a fixed placeholder.
  [[nodiscard]] static QString describe(std::exception_ptr error);
};

}  // namespace zelk::bloc
