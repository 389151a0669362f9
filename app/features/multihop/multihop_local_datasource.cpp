/*
 * Maps the selection to and from four separate preference keys. A missing flag reads as false,
 * while a missing id stays empty. Errors from the store pass through to the caller, and one during
 * clear leaves the remaining keys in place.
 */
#include "app/features/multihop/multihop_local_datasource.h"

namespace zelk::multihop {

MultihopLocalDatasourceImpl::MultihopLocalDatasourceImpl(std::shared_ptr<storage::PreferencesStore> preferences)
    : _preferences(std::move(preferences)) {}

MultihopSelectionDto MultihopLocalDatasourceImpl::load() const {
  return MultihopSelectionDto{
      _preferences->getBool(kEnabledKey).value_or(false),
      _preferences->getString(kEntryKey),
      _preferences->getString(kMiddleKey),
      _preferences->getString(kExitKey),
  };
}

void MultihopLocalDatasourceImpl::clear() {
  for (const auto& key : {kEnabledKey, kEntryKey, kMiddleKey, kExitKey}) {
    _preferences->remove(key);
  }
}

}  // namespace zelk::multihop
