/*
 * Tests the Windows stop requests against a separate child process. Each test starts the helper,
 * waits for its "ready" line and delivers one request from outside, either as a window message or
 * as a thread started in the child. It then expects the "clean exit" line and exit code 0.
 */
#include "foundation/shutdown/termination_watch_win.h"

#include "testing/windows/windows_child.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace zelk::shutdown::win {
namespace {

using namespace std::chrono_literals;
using zelk::testing::WindowsChild;

struct Search {
  DWORD processId;
  HWND found;
};

// The watch window of the process.
HWND watchWindowOf(DWORD processId) {
  Search search{processId, nullptr};
  // Polls because the window belongs to another process: 200 tries with 20 ms after each miss give
  // about 4 seconds before the result stays null.
  for (int attempt = 0; attempt < 200 && search.found == nullptr; ++attempt) {
    EnumWindows(
        [](HWND window, LPARAM parameter) -> BOOL {
          auto* wanted = reinterpret_cast<Search*>(parameter);
          DWORD owner = 0;
          GetWindowThreadProcessId(window, &owner);
          wchar_t name[64] = {};
          GetClassNameW(window, name, 64);
          if (owner == wanted->processId && std::wstring(name) == kTerminationWindowClass) {
            wanted->found = window;
            // Stops the enumeration at the first match; TRUE goes on to the next window.
            return FALSE;
          }
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    if (search.found == nullptr) {
      Sleep(20);
    }
  }
  return search.found;
}

class TerminationWatch : public ::testing::Test {
 protected:
  void start(DWORD flags = 0) {
    ASSERT_TRUE(program.start(zelk::testing::helperProgram(L"termination_helper.exe"), {}, flags));
    ASSERT_EQ(program.readLine(), "ready");
  }
  void expectCleanExit() {
    EXPECT_EQ(program.readLine(), "clean exit");
    EXPECT_EQ(program.waitForExit(10s), std::optional<DWORD>(0));
  }
  WindowsChild program;
};

TEST_F(TerminationWatch, WindowCloseReachesTheCleanExit) {
  start();
  const HWND window = watchWindowOf(program.processId());
  ASSERT_NE(window, nullptr) << "no watch window: taskkill and the session's end would find nothing to ask";
  EXPECT_FALSE(IsWindowVisible(window));
  ASSERT_TRUE(PostMessageW(window, WM_CLOSE, 0, 0));
  expectCleanExit();
}

TEST_F(TerminationWatch, SessionEndReachesTheCleanExit) {
  start();
  const HWND window = watchWindowOf(program.processId());
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(SendMessageW(window, WM_QUERYENDSESSION, 0, 0), TRUE) << "the session may end";
  // Posted, not sent: the window's handler sleeps after passing on the request, so a synchronous
  // send would hold this test until the process is gone.
  ASSERT_TRUE(PostMessageW(window, WM_ENDSESSION, TRUE, 0));
  expectCleanExit();
}

// Delivers a console control event the way the console does: a thread of the system's
// control routine started in the program. (A console shared with the program is not to be
// had under Wine; this is the delivery itself.)
bool deliverConsoleEvent(HANDLE process, DWORD event) {
  auto* routine = reinterpret_cast<LPTHREAD_START_ROUTINE>(
      reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"kernelbase.dll"), "CtrlRoutine")));
  if (routine == nullptr) {
    return false;
  }
  // The routine takes the event code as its thread parameter, so the code travels as the pointer's
  // value, not as an address in either process.
  HANDLE thread =
      CreateRemoteThread(process, nullptr, 0, routine, reinterpret_cast<void*>(std::uintptr_t{event}), 0, nullptr);
  if (thread == nullptr) {
    return false;
  }
  // Gives up only this handle; the remote thread goes on running.
  CloseHandle(thread);
  return true;
}

class ConsoleEvents : public TerminationWatch, public ::testing::WithParamInterface<DWORD> {};

TEST_P(ConsoleEvents, ReachTheSameCleanExit) {
  start();
  ASSERT_TRUE(deliverConsoleEvent(program.process(), GetParam())) << GetLastError();
  expectCleanExit();
}

// Each event becomes a test of its own with a fresh child process.
INSTANTIATE_TEST_SUITE_P(Events, ConsoleEvents,
                         ::testing::Values(DWORD{CTRL_C_EVENT}, DWORD{CTRL_BREAK_EVENT}, DWORD{CTRL_CLOSE_EVENT},
                                           DWORD{CTRL_SHUTDOWN_EVENT}));

}  // namespace
}  // namespace zelk::shutdown::win
