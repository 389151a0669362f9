/*
 * Stores services in one map keyed by type and creates them on demand. The typed templates pass
 * type-erased entries to _insert() and _insertFactory(), and _get() returns a stored instance or
 * runs the factory. One recursive mutex guards the map and the entries' state, and stays held
 * while a factory runs.
 */
#include "foundation/di/service_locator.h"

#include <cstdlib>
#include <utility>

#if __has_include(<cxxabi.h>)
#include <cxxabi.h>
#endif

namespace zelk::di {

ServiceLocator& ServiceLocator::instance() {
  // Deliberately never destroyed: what it holds lives until the process ends.
  static auto* const locator = new ServiceLocator();
  return *locator;
}

std::string ServiceLocator::_typeName(const std::type_info& type) {
#if __has_include(<cxxabi.h>)
  int status = 0;
  // Returns a malloc'd buffer that the caller must free; a status of 0 means success.
  char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  if (status == 0 && demangled != nullptr) {
    std::string name(demangled);
    std::free(demangled);
    return name;
  }
  std::free(demangled);
#endif
  return type.name();
}

void ServiceLocator::_insert(const std::type_info& type, std::shared_ptr<Entry> entry) {
  const std::lock_guard lock(_mutex);
  // An existing entry is left as it was when the type is already present.
  const auto [it, inserted] = _entries.try_emplace(std::type_index(type), std::move(entry));
  if (!inserted) {
    throw LocatorError("Type " + _typeName(type) + " is already registered");
  }
}

void ServiceLocator::_insertFactory(const std::type_info& type, Kind kind, ErasedFactory factory) {
  if (!factory) {
    throw LocatorError("Cannot register an empty factory for " + _typeName(type));
  }
  auto entry = std::make_shared<Entry>();
  entry->kind = kind;
  entry->factory = std::move(factory);
  _insert(type, std::move(entry));
}

std::shared_ptr<void> ServiceLocator::_get(const std::type_info& type) {
  const std::lock_guard lock(_mutex);
  const auto it = _entries.find(std::type_index(type));
  if (it == _entries.end()) {
    throw LocatorError("Type " + _typeName(type) + " is not registered");
  }
  // Held by value: a factory may reset() or register while it runs.
  const auto entry = it->second;
  if (entry->instance) {
    return entry->instance;
  }
  // Only the thread already running the factory can get here with the flag set; other threads wait
  // at the mutex.
  if (entry->constructing) {
    throw LocatorError("Type " + _typeName(type) + " looks itself up while it is being made");
  }
  entry->constructing = true;
  std::shared_ptr<void> made;
  try {
    made = entry->factory();
  } catch (...) {
    // Without this, one failed attempt would make later lookups report a self-lookup instead of
    // trying again.
    entry->constructing = false;
    throw;
  }
  entry->constructing = false;
  if (!made) {
    throw LocatorError("The factory of " + _typeName(type) + " returned no instance");
  }
  if (entry->kind == Kind::lazySingleton) {
    entry->instance = made;
    // Frees whatever the factory captured; the stored instance answers from now on.
    entry->factory = nullptr;
  }
  return made;
}

bool ServiceLocator::_isRegistered(const std::type_info& type) const {
  const std::lock_guard lock(_mutex);
  return _entries.contains(std::type_index(type));
}

void ServiceLocator::reset() {
  std::unordered_map<std::type_index, std::shared_ptr<Entry>> dropped;
  {
    const std::lock_guard lock(_mutex);
    dropped.swap(_entries);
  }
  // Released outside the lock: a destructor may use the locator.
}

}  // namespace zelk::di
