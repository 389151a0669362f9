#pragma once

#include <string>

namespace zelk::camera::win {

// Whether the privacy settings let a desktop program use the camera, read with Win32 alone so
// the reading can be tested where Windows runs. Any of three switches off denies it: camera
// access on this device (the machine's "webcam" record), camera access for this user (the
// user's), and camera access for desktop programs (the user's "NonPackaged" record beneath).
// A record or value that is absent allows, as Windows does.
[[nodiscard]] bool cameraAllowed();
// The same, with the records under `subkey` of the given roots (HKEYs).
[[nodiscard]] bool cameraAllowed(void* machineRoot, void* userRoot, const std::wstring& subkey);

}  // namespace zelk::camera::win
