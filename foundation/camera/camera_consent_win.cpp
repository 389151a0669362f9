/*
 * Decides from three registry records whether the camera may be used, and refuses only when one of
 * them says "Deny". A record that is missing, has another type or can't be read counts as no
 * refusal.
 */
#include "foundation/camera/camera_consent_win.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cwctype>
#include <vector>

namespace zelk::camera::win {
namespace {

const wchar_t kConsentStore[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\CapabilityAccessManager\\ConsentStore\\webcam";

// Whether the record's "Value" says "Deny", in any case.
bool denies(HKEY root, const std::wstring& subkey) {
  DWORD bytes = 0;
  // Asks for the size alone; the type filter makes a value that isn't a string fail here.
  if (RegGetValueW(root, subkey.c_str(), L"Value", RRF_RT_REG_SZ, nullptr, nullptr, &bytes) != ERROR_SUCCESS ||
      bytes == 0 || bytes > 256) {
    return false;
  }
  // The size is in bytes: "Deny" with its terminator takes 10, which gives 6 characters, one of
  // them spare.
  std::vector<wchar_t> buffer(bytes / sizeof(wchar_t) + 1, L'\0');
  if (RegGetValueW(root, subkey.c_str(), L"Value", RRF_RT_REG_SZ, nullptr, buffer.data(), &bytes) != ERROR_SUCCESS) {
    return false;
  }
  std::wstring value(buffer.data());
  for (auto& c : value) {
    c = static_cast<wchar_t>(std::towlower(c));
  }
  return value == L"deny";
}

}  // namespace

bool cameraAllowed() { return cameraAllowed(HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, kConsentStore); }

bool cameraAllowed(void* machineRoot, void* userRoot, const std::wstring& subkey) {
  const auto machine = static_cast<HKEY>(machineRoot);
  const auto user = static_cast<HKEY>(userRoot);
  return !denies(machine, subkey) && !denies(user, subkey) && !denies(user, subkey + L"\\NonPackaged");
}

}  // namespace zelk::camera::win
