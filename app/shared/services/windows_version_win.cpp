/*
 * Reads version values from a registry key and the computer's DNS host name from Win32. Strings
 * are fetched in two calls, one for the size and one for the data, and a failed step gives an
 * empty value instead of an error.
 */
#include "app/shared/services/windows_version_win.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cwchar>
#include <vector>

namespace zelk::shared::win {
namespace {

std::wstring stringValue(HKEY key, const wchar_t* name) {
  DWORD bytes = 0;
  if (RegGetValueW(key, nullptr, name, RRF_RT_REG_SZ, nullptr, nullptr, &bytes) != ERROR_SUCCESS || bytes == 0) {
    return {};
  }
  // The size is in bytes: 10 for "22H2" with its null gives 10 / 2 + 1 = 6 zeroed characters, so
  // the text stays terminated.
  std::vector<wchar_t> buffer(bytes / sizeof(wchar_t) + 1, L'\0');
  if (RegGetValueW(key, nullptr, name, RRF_RT_REG_SZ, nullptr, buffer.data(), &bytes) != ERROR_SUCCESS) {
    return {};
  }
  return std::wstring(buffer.data());
}

int buildNumberOf(const std::wstring& text) {
  if (text.empty()) {
    return 0;
  }
  wchar_t* end = nullptr;
  const long number = std::wcstol(text.c_str(), &end, 10);
  // The whole text must be a number from 1 to 999999: "19045" passes, while "19045x" stops at the
  // x and gives 0.
  return (end && *end == L'\0' && number > 0 && number < 1'000'000) ? static_cast<int>(number) : 0;
}

std::wstring computerName() {
  DWORD size = 0;
  GetComputerNameExW(ComputerNameDnsHostname, nullptr, &size);
  if (size == 0) {
    return {};
  }
  std::vector<wchar_t> buffer(size + 1, L'\0');
  if (!GetComputerNameExW(ComputerNameDnsHostname, buffer.data(), &size)) {
    return {};
  }
  // After a successful call, size no longer counts the terminating null.
  return std::wstring(buffer.data(), size);
}

}  // namespace

WindowsVersion readWindowsVersion() {
  return readWindowsVersion(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion");
}

WindowsVersion readWindowsVersion(void* root, const std::wstring& subkey) {
  WindowsVersion version;
  // Read before the key is opened, so it is filled even when the key is missing.
  version.computerName = computerName();
  HKEY key = nullptr;
  if (RegOpenKeyExW(static_cast<HKEY>(root), subkey.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
    return version;
  }
  version.displayVersion = stringValue(key, L"DisplayVersion");
  if (version.displayVersion.empty()) {
    version.displayVersion = stringValue(key, L"ReleaseId");
  }
  version.productName = stringValue(key, L"ProductName");
  version.buildNumber = buildNumberOf(stringValue(key, L"CurrentBuildNumber"));
  RegCloseKey(key);
  return version;
}

}  // namespace zelk::shared::win
