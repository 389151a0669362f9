/*
 * Implements the untyped side of a state holder: its shared core, its closed flag and the route an
 * error takes, first to the holder's own hook, then to the global observer. The core can outlive
 * the holder, so reporting works from the core alone.
 */
#include "foundation/bloc/bloc_base.h"

#include "foundation/bloc/bloc_observer.h"

#include <cstdlib>

#if __has_include(<cxxabi.h>)
#include <cxxabi.h>
#endif

namespace zelk::bloc {

Q_LOGGING_CATEGORY(lcBloc, "zelk.bloc")

BlocBase::BlocBase(QString name) : _core(std::make_shared<detail::BlocCore>()) {
  _core->name = std::move(name);
  _core->owner = this;
}

BlocBase::~BlocBase() {
  // A handler that fails after this point still reaches the observer under the core's name, but no
  // longer calls into the destroyed holder.
  _core->owner = nullptr;
  _life.end();
}

void BlocBase::close() { _closed = true; }

void BlocBase::onError(std::exception_ptr, const QString&) {}

void BlocBase::_reportError(const std::shared_ptr<detail::BlocCore>& core, std::exception_ptr error,
                            const QString& stackTrace) noexcept {
  // An error report must never take the holder or the event loop down with it.
  try {
    if (core->owner != nullptr) {
      core->owner->onError(error, stackTrace);
    }
  } catch (...) {
    qCCritical(lcBloc) << core->name << "threw from its onError hook";
  }
  // A separate try block, so a hook that throws does not keep the error from the observer.
  try {
    BlocObserver::global()->onError(core->name, error, stackTrace);
  } catch (...) {
    qCCritical(lcBloc) << "The state-holder observer threw while reporting an error of" << core->name;
  }
}

QString BlocBase::_typeName(const std::type_info& type) {
#if __has_include(<cxxabi.h>)
  int status = 0;
  char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  if (status == 0 && demangled != nullptr) {
    QString name = QString::fromUtf8(demangled);
    // The demangler allocates its result with malloc, so it is copied into the QString and
    // released with free.
    std::free(demangled);
    return name;
  }
  std::free(demangled);
#endif
  return QString::fromUtf8(type.name());
}

}  // namespace zelk::bloc
