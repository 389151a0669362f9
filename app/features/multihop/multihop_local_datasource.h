#pragma once

#include "app/features/multihop/multihop_selection.h"
#include "foundation/storage/preferences_store.h"

#include <memory>

namespace zelk::multihop {

class MultihopLocalDatasource {
 public:
  virtual ~MultihopLocalDatasource() = default;
  // Throws storage::PreferencesError when a key holds a value of another type.
  [[nodiscard]] virtual MultihopSelectionDto load() const = 0;
  virtual void clear() = 0;
};

// The four keys of the preferences store. Nothing here writes them.
class MultihopLocalDatasourceImpl final : public MultihopLocalDatasource {
 public:
  static inline const QString kEnabledKey = QStringLiteral("multihop_enabled_v1");
  static inline const QString kEntryKey = QStringLiteral("multihop_entry_id_v1");
  static inline const QString kMiddleKey = QStringLiteral("multihop_middle_id_v1");
  static inline const QString kExitKey = QStringLiteral("multihop_exit_id_v1");

  explicit MultihopLocalDatasourceImpl(std::shared_ptr<storage::PreferencesStore> preferences);

  [[nodiscard]] MultihopSelectionDto load() const override;
  // Removes the four keys in the order above.
  void clear() override;

 private:
  std::shared_ptr<storage::PreferencesStore> _preferences;
};

}  // namespace zelk::multihop
