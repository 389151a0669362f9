#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace zelk::process::win {

// Creation flags a child program is started with so that it runs no instruction before it
// belongs to the binding job: it starts suspended, and bindAndRelease() lets it go.
inline constexpr DWORD kBoundChildFlags = CREATE_SUSPENDED;

// The job that ends its members when its last handle closes. Made once and never closed:
// the system closes it when this process ends, however it ends. Null when the system
// refused one; `error` then holds the reason.
[[nodiscard]] HANDLE bindingJob(DWORD* error = nullptr);

// Puts a child started with kBoundChildFlags into the binding job, then resumes its first
// thread. The child runs in every case; the result is 0 when it is bound, else the Win32
// error of the step that failed.
[[nodiscard]] DWORD bindAndRelease(HANDLE process, HANDLE thread);

}  // namespace zelk::process::win
