#pragma once

#include <string>

namespace zelk::shared::win {

// The facts of the running Windows, read with Win32 alone (no Qt) so the reading can be
// tested where Windows runs; windows_facts_win.cpp turns them into the device record's fields.
struct WindowsVersion {
  std::wstring displayVersion;  // the feature-update name ("22H2"), or the older ReleaseId
  std::wstring productName;
  int buildNumber = 0;  // 0 when absent or not a number
  std::wstring computerName;
};

// Reads the version from `subkey` under `root` (by default the system's own record under
// HKEY_LOCAL_MACHINE). A missing key or value leaves its field empty.
[[nodiscard]] WindowsVersion readWindowsVersion();
[[nodiscard]] WindowsVersion readWindowsVersion(void* root, const std::wstring& subkey);

}  // namespace zelk::shared::win
