#pragma once

#include <QLoggingCategory>
#include <QString>

#include <exception>

namespace zelk::failure {

// Failures dropped on purpose and failures that escaped a task nobody awaits: "zelk.ignored".
Q_DECLARE_LOGGING_CATEGORY(lcIgnored)

// Writes a failure that the caller drops on purpose, so it still leaves a line:
//   catch (...) { failure::ignore(QStringLiteral("stopping the tunnel before a reconnect")); }
// Without an error it takes the one being handled.
void ignore(const QString& context, const std::exception_ptr& error = std::current_exception());

// Writes a failure that escaped a detached task, as a warning.
void reportEscaped(const QString& context, const std::exception_ptr& error);

}  // namespace zelk::failure
