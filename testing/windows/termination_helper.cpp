// The termination test's program: asks our layer to watch for stop requests, says "ready",
// and on a request ends the way the application does, saying "clean exit" with exit code 0.

#include "foundation/shutdown/termination_watch_win.h"

#include <windows.h>

#include <cstdio>

int wmain() {
  static HANDLE requested = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!zelk::shutdown::win::watchTerminationRequests([] { SetEvent(requested); })) {
    return 2;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  if (WaitForSingleObject(requested, 60000) != WAIT_OBJECT_0) {
    return 3;
  }
  std::printf("clean exit\n");
  std::fflush(stdout);
  return 0;
}
