#pragma once

#include "app/features/multihop/multihop_local_datasource.h"
#include "app/features/multihop/multihop_repository.h"

#include <memory>

namespace zelk::multihop {

class MultihopRepositoryImpl final : public MultihopRepository {
 public:
  explicit MultihopRepositoryImpl(std::shared_ptr<MultihopLocalDatasource> datasource);

  // A failure is logged as "Failed to load multihop selection".
  [[nodiscard]] MultihopSelection load() const override;
  // A failure is logged as "Failed to clear multihop selection" and not passed on.
  void clear() override;

 private:
  std::shared_ptr<MultihopLocalDatasource> _datasource;
};

}  // namespace zelk::multihop
