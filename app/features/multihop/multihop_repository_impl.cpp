/*
 * Shields callers from storage errors: each call goes to the datasource, and whatever it throws
 * ends up in the log.
 */
#include "app/features/multihop/multihop_repository_impl.h"

#include "app/core/services/logger.h"

#include <exception>

namespace zelk::multihop {

MultihopRepositoryImpl::MultihopRepositoryImpl(std::shared_ptr<MultihopLocalDatasource> datasource)
    : _datasource(std::move(datasource)) {}

MultihopSelection MultihopRepositoryImpl::load() const {
  try {
    // Reading is all or nothing. If just the enabled key has the wrong type, readable ids are
    // dropped too and the default below is returned.
    return MultihopMapper::toEntity(_datasource->load());
  } catch (const std::exception& e) {
    app::Logger::error(QStringLiteral("Failed to load multihop selection"), QString::fromUtf8(e.what()));
  } catch (...) {
    app::Logger::error(QStringLiteral("Failed to load multihop selection"), QStringLiteral("unknown error"));
  }
  return {};
}

void MultihopRepositoryImpl::clear() {
  try {
    _datasource->clear();
  } catch (const std::exception& e) {
    app::Logger::error(QStringLiteral("Failed to clear multihop selection"), QString::fromUtf8(e.what()));
  } catch (...) {
    app::Logger::error(QStringLiteral("Failed to clear multihop selection"), QStringLiteral("unknown error"));
  }
}

}  // namespace zelk::multihop
