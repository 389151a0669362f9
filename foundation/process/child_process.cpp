#include "foundation/process/child_process.h"

#include "foundation/process/child_binding.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QProcessEnvironment>

#include <coroutine>
#include <utility>
#include <vector>

Q_LOGGING_CATEGORY(lcChildProcess, "zelk.process.child")

namespace zelk::process {

namespace {

// Reaping a child after SIGKILL takes milliseconds; this only bounds one stuck in the kernel.
constexpr int kReapTimeoutMs = 2000;

// Suspends a coroutine until open() is called, from whichever trigger comes first.
class Gate {
 public:
  void open() {
    if (_open) {
      return;
    }
    _open = true;
    if (auto waiting = std::exchange(_waiting, {})) {
      waiting.resume();
    }
  }

  // The awaiter only points at the gate: the coroutine machinery may copy what it awaits.
  struct Awaiter {
    Gate* gate;
    [[nodiscard]] bool await_ready() const noexcept { return gate->_open; }
    void await_suspend(std::coroutine_handle<> waiting) const noexcept { gate->_waiting = waiting; }
    void await_resume() const noexcept {}
  };
  [[nodiscard]] Awaiter wait() { return Awaiter{this}; }

 private:
  bool _open = false;
  std::coroutine_handle<> _waiting;
};

// Killed children whose ChildProcess is gone, kept until the system has reaped them: the
// loop reaps them as they end, so the thread that dropped one never waits for its end. At
// the application's end whatever is left is reaped before the loop's objects go.
class Reaper {
 public:
  static void take(QProcess* process) {
    const QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || QCoreApplication::closingDown() || process->thread() != app->thread()) {
      // No loop of the application's own to reap it later.
      reapNow(process);
      delete process;
      return;
    }
    if (!std::exchange(_installed, true)) {
      qAddPostRoutine(&Reaper::reapAll);
    }
    process->setParent(nullptr);
    _pending.push_back(process);
    QObject::connect(process, &QObject::destroyed, [process] { std::erase(_pending, process); });
    // Ended (and reaped) or never started: nothing is left to wait for.
    QObject::connect(process, &QProcess::stateChanged, process, [process](QProcess::ProcessState state) {
      if (state == QProcess::NotRunning) {
        process->deleteLater();
      }
    });
    process->kill();
  }

 private:
  static void reapNow(QProcess* process) {
    if (process->state() == QProcess::NotRunning) {
      return;
    }
    process->kill();
    if (!process->waitForFinished(kReapTimeoutMs)) {
      qCWarning(lcChildProcess) << "child" << process->program() << "did not end after kill";
    }
  }

  static void reapAll() {
    _installed = false;
    for (QProcess* process : std::exchange(_pending, {})) {
      reapNow(process);
      delete process;
    }
  }

  static inline std::vector<QProcess*> _pending;
  static inline bool _installed = false;
};

}  // namespace

// State that suspended coroutines read after resuming, when this object may be gone.
struct ChildProcess::Shared {
  bool alive = true;
  bool started = false;
  std::optional<int> exitCode;
  std::shared_ptr<Gate> startGate;
  std::vector<std::shared_ptr<Gate>> exitWaiters;

  void releaseWaiters() {
    auto waiters = std::exchange(exitWaiters, {});
    for (const auto& gate : waiters) {
      gate->open();
    }
  }
};

ChildProcess::ChildProcess(QObject* parent) : ChildProcess(time::Clock::global(), parent) {}

ChildProcess::ChildProcess(time::Clock& clock, QObject* parent)
    : QObject(parent), _clock(clock), _process(new QProcess(this)), _shared(std::make_shared<Shared>()) {
  _process->setStandardInputFile(QProcess::nullDevice());
  connect(_process, &QProcess::readyReadStandardOutput, this, [this] { _deliver(QProcess::StandardOutput); });
  connect(_process, &QProcess::readyReadStandardError, this, [this] { _deliver(QProcess::StandardError); });
  connect(_process, &QProcess::finished, this, &ChildProcess::_onFinished);
}

ChildProcess::~ChildProcess() {
  _shared->alive = false;
  _onStdout = nullptr;
  _onStderr = nullptr;
  _onExit = nullptr;
  disconnect(_process, nullptr, this, nullptr);
  if (const auto gate = std::exchange(_shared->startGate, {})) {
    gate->open();
  }
  _shared->releaseWaiters();
  if (_process->state() == QProcess::NotRunning) {
    delete _process;
  } else {
    Reaper::take(_process);
  }
}

void ChildProcess::onStdout(std::function<void(QByteArray)> callback) { _onStdout = std::move(callback); }

void ChildProcess::onStderr(std::function<void(QByteArray)> callback) { _onStderr = std::move(callback); }

void ChildProcess::onExit(std::function<void(int, bool)> callback) { _onExit = std::move(callback); }

QCoro::Task<> ChildProcess::start(ProcessCommand command) {
  if (_shared->started) {
    throw ProcessError(command.program, QStringLiteral("\"%1\" was already started").arg(command.program));
  }
  _shared->started = true;

  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  for (auto it = command.environment.cbegin(); it != command.environment.cend(); ++it) {
    environment.insert(it.key(), it.value());
  }
  _process->setProcessEnvironment(environment);
  _process->setWorkingDirectory(command.workingDirectory);
  _process->setProgram(command.program);
  _process->setArguments(command.arguments);

  const auto shared = _shared;
  const auto gate = std::make_shared<Gate>();
  shared->startGate = gate;
  // Queued, so the caller resumes outside QProcess's own signal handling.
  QProcess* const process = _process;
  const QMetaObject::Connection watch = connect(
      process, &QProcess::stateChanged, process,
      [gate, process] {
        if (process->state() != QProcess::Starting) {
          gate->open();
        }
      },
      Qt::QueuedConnection);

  ChildBinding::prepare(*process);
  process->start(QIODevice::ReadOnly);
  if (process->state() != QProcess::Starting) {
    gate->open();
  }
  co_await gate->wait();
  QObject::disconnect(watch);
  if (shared->alive && process->state() == QProcess::Running) {
    ChildBinding::adopt(*process);
  }

  if (!shared->alive) {
    throw ProcessError(command.program, QStringLiteral("\"%1\" was stopped before it started").arg(command.program));
  }
  shared->startGate.reset();
  if (process->state() == QProcess::NotRunning && !shared->exitCode.has_value()) {
    throw ProcessError(command.program,
                       QStringLiteral("Could not start \"%1\": %2").arg(command.program, process->errorString()));
  }
}

void ChildProcess::kill() {
  if (_process->state() != QProcess::NotRunning) {
    _process->kill();
  }
}

bool ChildProcess::isRunning() const { return _process->state() == QProcess::Running; }

qint64 ChildProcess::processId() const { return isRunning() ? _process->processId() : 0; }

QCoro::Task<std::optional<int>> ChildProcess::waitForExit(time::Duration timeout) {
  const auto shared = _shared;
  if (shared->exitCode.has_value() || _process->state() == QProcess::NotRunning) {
    co_return shared->exitCode;
  }
  const auto gate = std::make_shared<Gate>();
  shared->exitWaiters.push_back(gate);
  const time::TimerHandle timer = _clock.singleShot(timeout, [gate] { gate->open(); });
  co_await gate->wait();
  std::erase(shared->exitWaiters, gate);
  co_return shared->exitCode;
}

void ChildProcess::_deliver(QProcess::ProcessChannel channel) {
  _process->setReadChannel(channel);
  const QByteArray chunk = _process->readAll();
  if (chunk.isEmpty()) {
    return;
  }
  const auto& callback = channel == QProcess::StandardOutput ? _onStdout : _onStderr;
  if (callback) {
    callback(chunk);
  }
}

void ChildProcess::_onFinished(int exitCode, QProcess::ExitStatus status) {
  // Output still buffered belongs before the exit.
  _deliver(QProcess::StandardOutput);
  _deliver(QProcess::StandardError);
  const auto shared = _shared;
  shared->exitCode = exitCode;
  if (_onExit) {
    const auto callback = _onExit;
    callback(exitCode, status == QProcess::CrashExit);
  }
  // Queued: a waiter may destroy this object, which must not happen inside QProcess's signal.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [shared] { shared->releaseWaiters(); }, Qt::QueuedConnection);
}

}  // namespace zelk::process
