#pragma once

namespace zelk::channels::native {

// Diagnostics of the channel machinery itself; plugins log their own way.
void logNative(const char* what, const char* detail);

}  // namespace zelk::channels::native
