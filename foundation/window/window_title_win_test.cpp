/*
 * Runs clearWindowTitle() on a real Win32 window made from the system STATIC class, and on a null
 * handle.
 */
#include "foundation/window/window_title_win.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace zelk::window::win {
namespace {

TEST(WindowTitle, ATitledTopLevelWindowIsLeftWithNone) {
  HWND window = CreateWindowExW(0, L"STATIC", L"zelk_vpn_mobile", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(window, nullptr);
  // Proves there is a title to remove, so the later check cannot pass by accident.
  ASSERT_GT(GetWindowTextLengthW(window), 0);

  clearWindowTitle(window);
  EXPECT_EQ(GetWindowTextLengthW(window), 0);
  DestroyWindow(window);
}

TEST(WindowTitle, NoWindowIsLeftAlone) { clearWindowTitle(nullptr); }

}  // namespace
}  // namespace zelk::window::win
