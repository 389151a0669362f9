#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <stdexcept>

namespace zelk::process {

// What to run. Arguments go to the program as a vector, never through a shell.
struct ProcessCommand {
  QString program;
  QStringList arguments;
  // Empty: the application's own.
  QString workingDirectory;
  // Added to (or replacing in) the inherited environment.
  QMap<QString, QString> environment;

  bool operator==(const ProcessCommand&) const = default;
};

// A program run to its end.
struct ProcessResult {
  int exitCode = -1;
  bool crashed = false;
  // Killed because it outlived its time-out.
  bool timedOut = false;
  QByteArray standardOutput;
  QByteArray standardError;

  bool operator==(const ProcessResult&) const = default;
};

// A program that could not be started, or a misuse of a process object.
class ProcessError : public std::runtime_error {
 public:
  ProcessError(QString program, const QString& message)
      : std::runtime_error(message.toStdString()), _program(std::move(program)) {}

  [[nodiscard]] const QString& program() const { return _program; }

 private:
  QString _program;
};

}  // namespace zelk::process
