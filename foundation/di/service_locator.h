#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>

namespace zelk::di {

// Misuse of the locator: an unregistered type, a second registration of a type,
// an empty instance or factory, or a type whose construction looks itself up.
class LocatorError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// The process's one container of services, keyed by type.
//
// Three kinds of registration:
//  - singleton: an instance made by the caller; every lookup returns it;
//  - lazy singleton: a factory called at the first lookup, once; later lookups
//    return that instance;
//  - factory: called at every lookup; each caller gets a new instance that the
//    locator does not keep.
//
// The locator never disposes what it holds: instances stay referenced for the
// life of the process, and the locator itself is never destroyed (so nothing it
// holds is torn down after the application object during exit). reset() drops
// every registration; it is meant for tests.
//
// A factory may look up other types. A factory whose construction needs its own
// type again throws LocatorError instead of recursing. A factory that throws
// propagates to the caller; a lazy singleton is then tried again at the next lookup.
class ServiceLocator {
 public:
  [[nodiscard]] static ServiceLocator& instance();

  ServiceLocator() = default;
  ServiceLocator(const ServiceLocator&) = delete;
  ServiceLocator& operator=(const ServiceLocator&) = delete;

  template <class T>
  void registerSingleton(std::shared_ptr<T> instance) {
    if (!instance) {
      throw LocatorError("Cannot register an empty singleton for " + _typeName(typeid(T)));
    }
    auto entry = std::make_shared<Entry>();
    entry->kind = Kind::singleton;
    entry->instance = std::move(instance);
    _insert(typeid(T), std::move(entry));
  }

  template <class T>
  void registerLazySingleton(std::function<std::shared_ptr<std::type_identity_t<T>>()> factory) {
    _insertFactory(typeid(T), Kind::lazySingleton, _erase<T>(std::move(factory)));
  }

  template <class T>
  void registerFactory(std::function<std::shared_ptr<std::type_identity_t<T>>()> factory) {
    _insertFactory(typeid(T), Kind::factory, _erase<T>(std::move(factory)));
  }

  // Throws LocatorError naming T when T is not registered.
  template <class T>
  [[nodiscard]] std::shared_ptr<T> get() {
    return std::static_pointer_cast<T>(_get(typeid(T)));
  }

  template <class T>
  [[nodiscard]] bool isRegistered() const {
    return _isRegistered(typeid(T));
  }

  void reset();

 private:
  enum class Kind { singleton, lazySingleton, factory };
  using ErasedFactory = std::function<std::shared_ptr<void>()>;
  struct Entry {
    Kind kind = Kind::singleton;
    std::shared_ptr<void> instance;
    ErasedFactory factory;
    bool constructing = false;
  };

  template <class T>
  [[nodiscard]] static ErasedFactory _erase(std::function<std::shared_ptr<T>()> factory) {
    if (!factory) {
      return {};
    }
    return [factory = std::move(factory)]() -> std::shared_ptr<void> { return factory(); };
  }

  [[nodiscard]] static std::string _typeName(const std::type_info& type);
  void _insert(const std::type_info& type, std::shared_ptr<Entry> entry);
  void _insertFactory(const std::type_info& type, Kind kind, ErasedFactory factory);
  [[nodiscard]] std::shared_ptr<void> _get(const std::type_info& type);
  [[nodiscard]] bool _isRegistered(const std::type_info& type) const;

  // Recursive: a factory runs under the lock and may look up other types.
  mutable std::recursive_mutex _mutex;
  std::unordered_map<std::type_index, std::shared_ptr<Entry>> _entries;
};

}  // namespace zelk::di
