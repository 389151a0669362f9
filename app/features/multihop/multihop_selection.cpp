/*
 * Judges a selection by its two ends and copies stored values over unchanged; a missing middle id
 * never makes it invalid.
 */
#include "app/features/multihop/multihop_selection.h"

namespace zelk::multihop {

bool MultihopSelection::hasAtLeastTwo() const { return entryId && !entryId->isEmpty() && exitId && !exitId->isEmpty(); }

MultihopSelection MultihopMapper::toEntity(const MultihopSelectionDto& dto) {
  return MultihopSelection{dto.enabled, dto.entryId, dto.middleId, dto.exitId};
}

}  // namespace zelk::multihop
