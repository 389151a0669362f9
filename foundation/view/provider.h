#pragma once

#include <QObject>
#include <QWidget>

#include <functional>
#include <memory>
#include <typeindex>
#include <vector>

namespace zelk::view {

// What a provider does with the holder when its owner widget goes away.
enum class Disposal {
  Keep,   // given as it is: someone else (the container) owns it
  Close,  // made by the provider: closed by it (holders with a close())
};

namespace detail {

class ProviderEntryBase {
 public:
  virtual ~ProviderEntryBase() = default;
  [[nodiscard]] virtual std::type_index type() const = 0;
  [[nodiscard]] virtual bool isMade() const = 0;
  virtual void dispose() = 0;
  // Order in which entries were made, for disposal in reverse.
  long madeOrder = -1;
};

// The providers one widget offers to its subtree. Lives as a child of the widget;
// found through a registry keyed by the widget, so a lookup never touches a scope
// that is being destroyed.
class ProviderScope : public QObject {
 public:
  explicit ProviderScope(QWidget* owner);
  ~ProviderScope() override;

  [[nodiscard]] static ProviderScope* of(const QObject* owner);
  [[nodiscard]] static ProviderScope* ensure(QWidget* owner);

  void add(std::unique_ptr<ProviderEntryBase> entry);
  [[nodiscard]] ProviderEntryBase* find(std::type_index type) const;
  // Called by an entry when it has made its holder.
  void noteMade(ProviderEntryBase* entry);
  // Disposes what was made, the last made first. Later lookups find nothing here.
  void disposeAll();

 private:
  const QObject* _owner;
  std::vector<std::unique_ptr<ProviderEntryBase>> _entries;
  long _made = 0;
  bool _disposed = false;
};

template <class T>
class ProviderEntry final : public ProviderEntryBase {
 public:
  ProviderEntry(ProviderScope* scope, std::function<std::shared_ptr<T>()> factory, Disposal disposal)
      : _scope(scope), _factory(std::move(factory)), _disposal(disposal) {}
  ProviderEntry(ProviderScope* scope, std::shared_ptr<T> instance) : _scope(scope), _instance(std::move(instance)) {}

  [[nodiscard]] std::type_index type() const override { return typeid(T); }
  [[nodiscard]] bool isMade() const override { return static_cast<bool>(_instance); }

  [[nodiscard]] std::shared_ptr<T> get() {
    if (!_instance && _factory) {
      // Made once; a factory that throws is tried again at the next lookup.
      _instance = _factory();
      if (_instance) {
        _scope->noteMade(this);
      }
    }
    return _instance;
  }

  void dispose() override {
    if constexpr (requires(T & t) { t.close(); }) {
      if (_instance && _disposal == Disposal::Close) {
        _instance->close();
      }
    }
    _factory = nullptr;
    _instance.reset();
  }

 private:
  ProviderScope* _scope;
  std::function<std::shared_ptr<T>()> _factory;
  std::shared_ptr<T> _instance;
  Disposal _disposal = Disposal::Keep;
};

}  // namespace detail

// Hands state holders (and the shell's navigator and the like) down the widget
// tree. A widget offers a T to everything below it; a view asks with
// Provider<T>::of(this), which walks up its parents and takes the nearest offer.
//
//   view::Provider<ServerBloc>::create(root, [] { ... return bloc; });   // made at first lookup, closed with root
//   view::Provider<AuthBloc>::value(root, container.get<AuthBloc>());    // given as it is
//   auto servers = view::Provider<ServerBloc>::of(this);                 // null outside any provider
//
// A made holder is closed (close()) by its provider when the owner widget is
// destroyed or dispose(owner) is called, the last made first; given ones never
// are. Keep the shared_ptr a lookup returns for as long as you use the holder.
// UI thread only.
template <class T>
class Provider {
 public:
  using Factory = std::function<std::shared_ptr<T>()>;

  // `factory` runs at the first lookup below `owner`, once.
  static void create(QWidget* owner, Factory factory, Disposal disposal = Disposal::Close) {
    auto* scope = detail::ProviderScope::ensure(owner);
    scope->add(std::make_unique<detail::ProviderEntry<T>>(scope, std::move(factory), disposal));
  }

  // Offers an existing instance, never closed by the provider.
  static void value(QWidget* owner, std::shared_ptr<T> instance) {
    auto* scope = detail::ProviderScope::ensure(owner);
    scope->add(std::make_unique<detail::ProviderEntry<T>>(scope, std::move(instance)));
  }

  // The nearest T offered at or above `widget`; null when there is none.
  [[nodiscard]] static std::shared_ptr<T> of(const QWidget* widget) {
    auto* entry = _find(widget);
    return entry ? entry->get() : nullptr;
  }

  // Whether the nearest offer has made its holder yet (for tests of laziness).
  [[nodiscard]] static bool isMade(const QWidget* widget) {
    auto* entry = _find(widget);
    return entry && entry->isMade();
  }

 private:
  static detail::ProviderEntry<T>* _find(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
      if (auto* scope = detail::ProviderScope::of(w)) {
        if (auto* entry = scope->find(typeid(T))) {
          return static_cast<detail::ProviderEntry<T>*>(entry);
        }
      }
    }
    return nullptr;
  }
};

// Disposes every holder `owner`'s providers made (the last made first), before
// the owner itself goes; the root view calls it after its content is gone.
void disposeProviders(QWidget* owner);

}  // namespace zelk::view
