#pragma once

#include "foundation/process/process_command.h"
#include "foundation/time/clock.h"

#include <QObject>
#include <QProcess>
#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace zelk::process {

// One run of a child program. Set the callbacks before start(); they run on this
// object's thread as output arrives. Do not delete the object from its own callbacks
// (use deleteLater). Destroying it kills a child that still runs; the event loop reaps it
// later, and the application's end at the latest, so the destroying thread never waits.
class ChildProcess : public QObject {
  Q_OBJECT

 public:
  explicit ChildProcess(QObject* parent = nullptr);
  explicit ChildProcess(time::Clock& clock, QObject* parent = nullptr);
  ~ChildProcess() override;

  // Completes once the program runs. Throws ProcessError, naming the program, when it
  // cannot be started or this object was started before. The child's input is empty.
  QCoro::Task<> start(ProcessCommand command);

  // Output chunks as they come: a chunk may hold several lines or part of one.
  void onStdout(std::function<void(QByteArray)> callback);
  void onStderr(std::function<void(QByteArray)> callback);
  // Once, after the last output; `crashed` also covers a kill.
  void onExit(std::function<void(int exitCode, bool crashed)> callback);

  // Forced end; the exit is reported as usual.
  void kill();
  [[nodiscard]] bool isRunning() const;
  // 0 unless running.
  [[nodiscard]] qint64 processId() const;

  // The exit code once the program has ended; nullopt on time-out or when it never ran.
  QCoro::Task<std::optional<int>> waitForExit(time::Duration timeout);

 private:
  struct Shared;

  void _deliver(QProcess::ProcessChannel channel);
  void _onFinished(int exitCode, QProcess::ExitStatus status);

  time::Clock& _clock;
  QProcess* _process;
  std::shared_ptr<Shared> _shared;
  std::function<void(QByteArray)> _onStdout;
  std::function<void(QByteArray)> _onStderr;
  std::function<void(int, bool)> _onExit;
};

}  // namespace zelk::process
