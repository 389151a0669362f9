#pragma once

#include <QString>

#include <functional>

namespace zelk::app {

// Error reports for the console. Callers never pass secrets.
class Logger {
 public:
  using Sink = std::function<void(const QString& line)>;

  // Prints "[ERROR <local ISO-8601 time>] message", then "[ERROR DETAILS] error" when an
  // error is given, then "[STACK TRACE]" and the trace on the next line when one is given.
  static void error(const QString& message, const QString& error = {}, const QString& stackTrace = {});

  // Replaces where lines go (standard error by default); an empty sink restores it.
  static void setSink(Sink sink);

  Logger() = delete;
};

}  // namespace zelk::app
