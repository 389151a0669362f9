#pragma once

#include "foundation/async/life_guard.h"
#include "foundation/bloc/operation.h"

#include <QLoggingCategory>
#include <QObject>
#include <QString>

#include <cstdint>
#include <exception>
#include <memory>
#include <stdexcept>
#include <typeinfo>

namespace zelk::bloc {

Q_DECLARE_LOGGING_CATEGORY(lcBloc)

// A programming error in the use of a state holder, such as an event type
// without a handler. Reported to the observer like a handler's exception.
class BlocError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

class BlocBase;

namespace detail {
// Shared between a holder and its running handlers, so a handler that resumes
// after the holder was destroyed can still finish its bookkeeping.
struct BlocCore {
  QString name;
  BlocBase* owner = nullptr;  // null once the holder is destroyed
  // The latest operation begun (see Operation).
  std::uint64_t generation = 0;
};
}  // namespace detail

// Tells a handler whether its holder still exists. Take one before the first
// co_await and check it after every await before touching the holder:
//
//   QCoro::Task<> _onConnectVpn(ConnectVpn event) {
//     const auto guard = this->guard();
//     co_await _service->connect(event.server);
//     if (!guard) co_return;
//     emit(VpnConnected{...});
//   }
//
// An emit after close() is ignored, so a live holder needs no closed check.
using LifeGuard = async::LifeGuard;

// The untyped part of every state holder: its name, its closed flag and a Qt
// signal for widgets. Lives on the UI thread; not thread-safe.
class BlocBase : public QObject {
  Q_OBJECT

 public:
  ~BlocBase() override;

  // The holder's type name ("VpnConnectionBloc"), used in error reports.
  [[nodiscard]] const QString& name() const { return _core->name; }
  [[nodiscard]] bool isClosed() const { return _closed; }
  [[nodiscard]] LifeGuard guard() const { return _life.guard(); }
  // How many operations have begun.
  [[nodiscard]] std::uint64_t operationGeneration() const { return _core->generation; }

  // After close() events are ignored and states are no longer published.
  // Handlers already running go on to their end. Overrides call the base.
  virtual void close();

 Q_SIGNALS:
  // A new state was published; read it with state().
  void stateChanged();

 protected:
  explicit BlocBase(QString name);

  // Called for every error before the process-wide observer gets it. The
  // default does nothing; the observer is told in any case.
  virtual void onError(std::exception_ptr error, const QString& stackTrace);

  [[nodiscard]] const std::shared_ptr<detail::BlocCore>& _sharedCore() const { return _core; }

  // Starts an operation that supersedes every earlier one.
  [[nodiscard]] Operation begin() { return Operation(_core, ++_core->generation); }
  // The operation under way, for work that belongs to it without starting a new one.
  [[nodiscard]] Operation ongoing() const { return Operation(_core, _core->generation); }

  // Reports to the holder's hook while it exists, then to the observer.
  static void _reportError(const std::shared_ptr<detail::BlocCore>& core, std::exception_ptr error,
                           const QString& stackTrace) noexcept;

  [[nodiscard]] static QString _typeName(const std::type_info& type);

 private:
  std::shared_ptr<detail::BlocCore> _core;
  async::Lifetime _life;
  bool _closed = false;
};

}  // namespace zelk::bloc
