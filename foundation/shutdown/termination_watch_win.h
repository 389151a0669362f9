#pragma once

#include <functional>

namespace zelk::shutdown::win {

// Calls `onRequest` whenever this process is asked to stop: a console control event
// (Ctrl+C, Ctrl+Break, the console closing, logoff, shutdown), or WM_CLOSE or WM_ENDSESSION
// sent to its hidden top-level window (what "taskkill" without /F and a session's end send
// to a program without a console). `onRequest` runs on the thread that received the request,
// never the caller's; after a close, logoff or shutdown the system ends the process once the
// handler returns, so that handler waits for the process to end by itself, as long as the
// system allows. Install once; false when neither way could be set up.
bool watchTerminationRequests(std::function<void()> onRequest);

// The class name of the watch window, for finding it.
inline constexpr const wchar_t* kTerminationWindowClass = L"ZelkTerminationWatch";

}  // namespace zelk::shutdown::win
