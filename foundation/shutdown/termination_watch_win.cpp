#include "foundation/shutdown/termination_watch_win.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <thread>

namespace zelk::shutdown::win {

namespace {

// Set once, before either way of asking is open; never destroyed (a request may come at exit).
std::function<void()>* g_onRequest = nullptr;

// Longer than the system waits after a close, logoff or shutdown event.
constexpr DWORD kAwaitExitMs = 30000;

BOOL WINAPI onConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      (*g_onRequest)();
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      (*g_onRequest)();
      // Returning lets the system end the process at once: give the clean exit its time.
      Sleep(kAwaitExitMs);
      return TRUE;
    default:
      return FALSE;
  }
}

LRESULT CALLBACK onWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CLOSE:
      (*g_onRequest)();
      return 0;
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_ENDSESSION:
      if (wParam) {
        (*g_onRequest)();
        Sleep(kAwaitExitMs);
      }
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

// A hidden top-level window (not message-only: those get no WM_CLOSE from taskkill nor the
// session's end) with its own message loop on a thread of its own.
bool startWatchWindow() {
  HANDLE created = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (created == nullptr) {
    return false;
  }
  bool ok = false;
  try {
    std::thread([created, &ok] {
      WNDCLASSW windowClass{};
      windowClass.lpfnWndProc = onWindowMessage;
      windowClass.hInstance = GetModuleHandleW(nullptr);
      windowClass.lpszClassName = kTerminationWindowClass;
      HWND window = nullptr;
      if (RegisterClassW(&windowClass) != 0) {
        window = CreateWindowExW(WS_EX_TOOLWINDOW, kTerminationWindowClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                 windowClass.hInstance, nullptr);
      }
      ok = window != nullptr;
      SetEvent(created);
      if (window == nullptr) {
        return;
      }
      MSG message;
      while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        DispatchMessageW(&message);
      }
    }).detach();
  } catch (...) {
    CloseHandle(created);
    return false;
  }
  WaitForSingleObject(created, INFINITE);
  CloseHandle(created);
  return ok;
}

}  // namespace

bool watchTerminationRequests(std::function<void()> onRequest) {
  if (g_onRequest != nullptr) {
    return true;
  }
  g_onRequest = new std::function<void()>(std::move(onRequest));
  const bool console = SetConsoleCtrlHandler(onConsoleEvent, TRUE) != FALSE;
  const bool window = startWatchWindow();
  return console || window;
}

}  // namespace zelk::shutdown::win
