#pragma once

#include "foundation/async/broadcast.h"
#include "foundation/bloc/bloc_base.h"

#include <QCoroTask>

#include <array>
#include <concepts>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <variant>

// Every holder has a member named emit; Qt's keyword macro of that name would
// silently turn emit(state) into a no-op expression.
#if defined(emit)
#error "Build with QT_NO_EMIT (link zelk_bloc) and write Q_EMIT for Qt signals"
#endif

namespace zelk::bloc {

// How a handler treats an event that arrives while another event of the same
// type is still being handled.
enum class Transformer {
  concurrent,  // handle it as well; the two interleave at their awaits
  droppable,   // drop it
};

namespace detail {
template <class T, class Variant>
struct AlternativeIndex;

template <class T, class... Ts>
struct AlternativeIndex<T, std::variant<Ts...>> {
  static constexpr std::size_t count = (std::size_t{std::is_same_v<T, Ts>} + ... + 0);
  static constexpr std::size_t value = [] {
    constexpr std::array<bool, sizeof...(Ts)> matches{std::is_same_v<T, Ts>...};
    for (std::size_t i = 0; i < matches.size(); ++i) {
      if (matches[i]) {
        return i;
      }
    }
    return matches.size();
  }();
};

template <class T>
struct IsVariant : std::false_type {};
template <class... Ts>
struct IsVariant<std::variant<Ts...>> : std::true_type {};
}  // namespace detail

// An event-driven state holder. Event is a std::variant of event structs; State
// is a value type compared with operator==.
//
// A subclass registers one handler per event type in its constructor with
// on<E>(). add() starts the handler at once, on the calling (UI) thread: it runs
// synchronously up to its first co_await. Handlers of different event types run
// concurrently and interleave at their awaits; so do handlers of one type unless
// it was registered as Transformer::droppable.
//
// An exception escaping a handler is caught, passed to onError() and reported
// once to BlocObserver::global(); the holder keeps handling later events. An
// event whose type has no handler is reported the same way as a BlocError.
//
// A handler that awaits must not touch the holder after the await unless a
// LifeGuard taken before it says the holder is still alive (see LifeGuard).
// The handler function object itself is kept alive until its coroutine ends.
template <class Event, class State>
class Bloc : public BlocBase {
  static_assert(detail::IsVariant<Event>::value, "Event must be a std::variant of event types");
  static_assert(std::equality_comparable<State>, "State must compare by value");

 public:
  using EventType = Event;
  using StateType = State;
  using StateListener = std::function<void(const State&)>;

  Bloc(QString name, State initial) : BlocBase(std::move(name)), _state(std::move(initial)) {}

  [[nodiscard]] const State& state() const { return _state; }

  void add(Event event) {
    if (isClosed()) {
      qCDebug(lcBloc) << name() << "is closed; event ignored";
      return;
    }
    if (event.valueless_by_exception()) {
      _reportError(_sharedCore(),
                   std::make_exception_ptr(BlocError("An empty event was added to " + name().toStdString())),
                   QStringLiteral("while adding an event"));
      return;
    }
    const auto& entry = _handlers[event.index()];
    if (!entry) {
      _reportError(
          _sharedCore(),
          std::make_exception_ptr(BlocError("No handler registered for event " + _eventName(event).toStdString() +
                                            " in " + name().toStdString() + "; register one with on<E>()")),
          QStringLiteral("while adding %1").arg(_eventName(event)));
      return;
    }
    if (entry->transformer == Transformer::droppable && entry->running > 0) {
      qCDebug(lcBloc) << name() << "dropped" << entry->eventName << "while another is handled";
      return;
    }
    ++entry->running;
    // Started eagerly; the task detaches and runs to its end on its own.
    auto task = _run(_sharedCore(), entry, std::move(event));
  }

  // The state stream: called with every published state (not the current one).
  [[nodiscard]] async::Subscription listen(StateListener listener) { return _states.listen(std::move(listener)); }

  void close() override {
    BlocBase::close();
    _states.close();
  }

 protected:
  template <class E>
  void on(std::function<QCoro::Task<>(std::type_identity_t<E>)> handler,
          Transformer transformer = Transformer::concurrent) {
    using Index = detail::AlternativeIndex<E, Event>;
    static_assert(Index::count == 1, "E must be exactly one of the Event alternatives");
    if (!handler) {
      throw BlocError("Empty handler for " + _typeName(typeid(E)).toStdString() + " in " + name().toStdString());
    }
    auto& slot = _handlers[Index::value];
    if (slot) {
      throw BlocError("A handler for " + _typeName(typeid(E)).toStdString() + " is already registered in " +
                      name().toStdString());
    }
    slot = std::make_shared<Handler>();
    slot->transformer = transformer;
    slot->eventName = _typeName(typeid(E));
    slot->invoke = [handler = std::move(handler)](Event event) -> QCoro::Task<> {
      return handler(std::get<E>(std::move(event)));
    };
  }

  // Publishes state unless the holder is closed or state equals the current one.
  // A state emitted by a listener during delivery is published after the
  // current one has reached every listener, so all listeners see one order.
  void emit(State state) {
    if (isClosed() || state == _state) {
      return;
    }
    _state = std::move(state);
    _pending.push_back(_state);
    if (_publishing) {
      return;
    }
    _publishing = true;
    // A listener may destroy the holder while a state is delivered.
    const auto guard = this->guard();
    struct Reset {
      Bloc* self;
      const LifeGuard& guard;
      ~Reset() {
        if (guard) {
          self->_publishing = false;
          self->_pending.clear();
        }
      }
    } reset{this, guard};
    while (!_pending.empty() && !isClosed()) {
      const State next = std::move(_pending.front());
      _pending.pop_front();
      _states.add(next);
      if (!guard || isClosed()) {
        return;
      }
      Q_EMIT stateChanged();
      if (!guard) {
        return;
      }
    }
  }

 private:
  struct Handler {
    std::function<QCoro::Task<>(Event)> invoke;
    Transformer transformer = Transformer::concurrent;
    int running = 0;
    QString eventName;
  };

  // Static and by value: it outlives the holder when a handler is suspended
  // while the holder is destroyed.
  static QCoro::Task<> _run(std::shared_ptr<detail::BlocCore> core, std::shared_ptr<Handler> handler, Event event) {
    std::exception_ptr error;
    try {
      co_await handler->invoke(std::move(event));
    } catch (...) {
      error = std::current_exception();
    }
    --handler->running;
    if (error) {
      _reportError(core, error, QStringLiteral("while handling %1").arg(handler->eventName));
    }
  }

  [[nodiscard]] static QString _eventName(const Event& event) {
    return std::visit([](const auto& e) { return _typeName(typeid(e)); }, event);
  }

  State _state;
  async::Broadcast<State> _states;
  std::deque<State> _pending;
  bool _publishing = false;
  std::array<std::shared_ptr<Handler>, std::variant_size_v<Event>> _handlers{};
};

}  // namespace zelk::bloc
