// Records how it was started, for tests of what other code runs: one JSON line with its own
// path, its arguments as the C runtime split them and ZELK_PROXY_ADDRESS, appended to the
// file that ZELK_RECORD_FILE names. Stands in for a shell's URL handler and for the system's
// proxy tools.

#include <nlohmann/json.hpp>

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string narrow(const wchar_t* text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  return out;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  wchar_t record[32768];
  if (GetEnvironmentVariableW(L"ZELK_RECORD_FILE", record, 32768) == 0) {
    return 2;
  }
  wchar_t self[32768];
  GetModuleFileNameW(nullptr, self, 32768);
  nlohmann::json line = {{"program", narrow(self)}, {"arguments", nlohmann::json::array()}};
  for (int i = 1; i < argc; ++i) {
    line["arguments"].push_back(narrow(argv[i]));
  }
  wchar_t address[1024];
  if (GetEnvironmentVariableW(L"ZELK_PROXY_ADDRESS", address, 1024) > 0) {
    line["ZELK_PROXY_ADDRESS"] = narrow(address);
  }
  // Appended under a lock of the file itself, as tools may run side by side.
  HANDLE file = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 200 && file == INVALID_HANDLE_VALUE; ++attempt) {
    file = CreateFileW(record, FILE_APPEND_DATA, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      Sleep(10);
    }
  }
  if (file == INVALID_HANDLE_VALUE) {
    return 3;
  }
  const std::string text = line.dump() + "\n";
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
  return 0;
}
