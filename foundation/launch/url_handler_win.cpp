/*
 * Asks the Windows registry whether a URL scheme has a handler, and passes URLs to the shell. Both
 * entry points apply the same scheme check before they call the system. openUrl() also sets up COM
 * for the calling thread around the shell call and undoes it afterwards.
 */
#include "foundation/launch/url_handler_win.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <objbase.h>
#include <shellapi.h>

namespace zelk::launch::win {

namespace {

bool isScheme(const std::wstring& scheme) {
  // Capitals fail here; schemeOf() lowers them before it asks, while hasUrlHandler() passes its
  // text unchanged.
  if (scheme.empty() || scheme.size() > 64 || scheme[0] < L'a' || scheme[0] > L'z') {
    return false;
  }
  for (const wchar_t c : scheme) {
    const bool allowed = (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9') || c == L'+' || c == L'-' || c == L'.';
    if (!allowed) {
      return false;
    }
  }
  return true;
}

// The URL's scheme in lower case, or empty when it has none.
std::wstring schemeOf(const std::wstring& url) {
  const auto colon = url.find(L':');
  if (colon == std::wstring::npos) {
    return {};
  }
  std::wstring scheme = url.substr(0, colon);
  for (auto& c : scheme) {
    if (c >= L'A' && c <= L'Z') {
      c = static_cast<wchar_t>(c - L'A' + L'a');
    }
  }
  return isScheme(scheme) ? scheme : std::wstring();
}

}  // namespace

bool hasUrlHandler(const std::wstring& scheme) {
  if (!isScheme(scheme)) {
    return false;
  }
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, scheme.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
    return false;
  }
  // The presence of the value is enough: no buffer is passed, so its data is not read.
  const bool marked = RegQueryValueExW(key, L"URL Protocol", nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
  RegCloseKey(key);
  return marked;
}

bool openUrl(const std::wstring& url) {
  for (const wchar_t c : url) {
    if (c == L'"' || c == L' ' || c < 0x20 || c == 0x7f) {
      return false;
    }
  }
  // "C:/x.exe" gives the scheme "c" of length 1, and a text without a valid scheme gives length 0;
  // both are refused.
  if (schemeOf(url).size() < 2) {
    return false;
  }
  // The shell asks for a single-threaded apartment on the thread that calls it.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  const auto result =
      reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // S_FALSE, from a thread already set up the same way, is a success too and needs its own
  // CoUninitialize(). A failure such as RPC_E_CHANGED_MODE must not be balanced.
  if (SUCCEEDED(com)) {
    CoUninitialize();
  }
  // ShellExecuteW reports success as a value above 32; its result is not a real instance handle.
  return result > 32;
}

}  // namespace zelk::launch::win
