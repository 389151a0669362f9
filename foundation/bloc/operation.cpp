/*
 * Reads the core an operation shares with its holder; a null owner there counts as gone.
 */
#include "foundation/bloc/operation.h"

#include "foundation/bloc/bloc_base.h"

namespace zelk::bloc {

bool Operation::alive() const { return _core && _core->owner != nullptr; }

bool Operation::current() const { return alive() && _core->generation == _generation; }

}  // namespace zelk::bloc
