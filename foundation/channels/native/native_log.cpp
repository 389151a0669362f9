/*
 * Writes a diagnostic line to stderr; detail follows what with no separator.
 */
#include "foundation/channels/native/native_log.h"

#include <cstdio>

namespace zelk::channels::native {

void logNative(const char* what, const char* detail) { std::fprintf(stderr, "channels: %s%s\n", what, detail); }

}  // namespace zelk::channels::native
