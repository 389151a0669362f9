/*
 * Keeps the providers of each widget in a scope that is the widget's child and is found through a
 * hash keyed by the widget. Entries are added once per type, numbered when they make their holder,
 * and disposed by falling number. Disposal happens on request or when the scope is destroyed,
 * whichever comes first, and closes the scope to lookups and additions for good.
 */
#include "foundation/view/provider.h"

#include <QHash>
#include <QLoggingCategory>

#include <algorithm>

namespace zelk::view {

Q_LOGGING_CATEGORY(lcProvider, "zelk.view.provider")

namespace detail {
namespace {

QHash<const QObject*, ProviderScope*>& registry() {
  static QHash<const QObject*, ProviderScope*> scopes;
  return scopes;
}

}  // namespace

ProviderScope::ProviderScope(QWidget* owner) : QObject(owner), _owner(owner) {
  setObjectName(QStringLiteral("zelk_providers"));
  registry().insert(owner, this);
}

ProviderScope::~ProviderScope() {
  disposeAll();
  // The owner may be in the middle of its own destruction here, so its pointer serves as a key and
  // is not dereferenced.
  registry().remove(_owner);
}

ProviderScope* ProviderScope::of(const QObject* owner) { return registry().value(owner, nullptr); }

ProviderScope* ProviderScope::ensure(QWidget* owner) {
  if (auto* scope = of(owner)) {
    return scope;
  }
  return new ProviderScope(owner);
}

void ProviderScope::add(std::unique_ptr<ProviderEntryBase> entry) {
  if (_disposed) {
    qCWarning(lcProvider) << "a provider was added after its owner's providers were disposed";
    return;
  }
  const auto type = entry->type();
  if (find(type)) {
    // One offer per type and widget; a nested widget may offer another.
    qCWarning(lcProvider) << "a second provider of" << type.name() << "on one widget is ignored";
    // The first offer stays; the rejected entry is destroyed on return, with its factory or its
    // reference to the instance.
    return;
  }
  _entries.push_back(std::move(entry));
}

ProviderEntryBase* ProviderScope::find(std::type_index type) const {
  if (_disposed) {
    return nullptr;
  }
  for (const auto& entry : _entries) {
    if (entry->type() == type) {
      return entry.get();
    }
  }
  return nullptr;
}

// Numbers start at 0, so an entry that made nothing keeps its -1 and sorts behind the made ones.
void ProviderScope::noteMade(ProviderEntryBase* entry) { entry->madeOrder = _made++; }

void ProviderScope::disposeAll() {
  if (_disposed) {
    return;
  }
  // Set before anything is disposed: a holder that looks for a provider while it closes gets
  // nothing from this scope instead of having a new one made, and a nested call returns at once.
  _disposed = true;
  std::vector<ProviderEntryBase*> order;
  for (const auto& entry : _entries) {
    order.push_back(entry.get());
  }
  // With A made first (0), B second (1) and C given (-1), the order is B, A, C, so given instances
  // are let go after the made holders.
  std::sort(order.begin(), order.end(),
            [](const ProviderEntryBase* a, const ProviderEntryBase* b) { return a->madeOrder > b->madeOrder; });
  for (auto* entry : order) {
    entry->dispose();
  }
}

}  // namespace detail

void disposeProviders(QWidget* owner) {
  if (auto* scope = detail::ProviderScope::of(owner)) {
    scope->disposeAll();
  }
}

}  // namespace zelk::view
