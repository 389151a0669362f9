/*
 * Writes a file under a protected access list that names the current user. The user's SID is read
 * from the process token and put into an SDDL string, which becomes the security descriptor that
 * CreateFileW applies to a ".new" file beside the target. That file is written, flushed and closed
 * before it is moved over the target; a failed write or move deletes it.
 */
#include "v2ray_desktop_client/utils/owner_only_write_win.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <sddl.h>

#include <memory>
#include <vector>

namespace zelk::v2ray::win {

namespace {

std::string lastError(const char* step) {
  return std::string(step) + " failed (error " + std::to_string(GetLastError()) + ")";
}

// Full access for the current user, nothing inherited, no one else.
std::optional<std::string> ownerOnlyDescriptor(std::wstring& sddl) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    return lastError("OpenProcessToken");
  }
  DWORD size = 0;
  // This call is meant to fail: it only reports the size needed, because the SID that TOKEN_USER
  // points to varies in length.
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<BYTE> buffer(size);
  const bool read = size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
  CloseHandle(token);
  if (!read) {
    return lastError("GetTokenInformation");
  }
  LPWSTR sid = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid)) {
    return lastError("ConvertSidToStringSid");
  }
  sddl = L"D:P(A;;FA;;;" + std::wstring(sid) + L")";
  LocalFree(sid);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> writeOwnerOnlyFile(const std::wstring& path, std::string_view content) {
  std::wstring sddl;
  if (auto error = ownerOnlyDescriptor(sddl)) {
    return error;
  }
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
    return lastError("ConvertStringSecurityDescriptorToSecurityDescriptor");
  }
  // The attributes only point at the descriptor, so it must live until CreateFileW has run;
  // LocalFree then releases it on each return below.
  const std::unique_ptr<void, decltype(&LocalFree)> owned(descriptor, &LocalFree);
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor, FALSE};

  const std::wstring temporary = path + L".new";
  // Share mode 0 keeps other handles off the file until it is closed.
  HANDLE file =
      CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return lastError("CreateFile");
  }
  DWORD written = 0;
  const bool ok = WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr) &&
                  written == static_cast<DWORD>(content.size()) && FlushFileBuffers(file);
  // The text is built before CloseHandle and DeleteFileW, since either could change the last
  // error.
  const auto writeError = ok ? std::optional<std::string>() : lastError("WriteFile");
  CloseHandle(file);
  if (writeError) {
    DeleteFileW(temporary.c_str());
    return writeError;
  }
  // A move within the folder keeps the file's own access rule.
  if (!MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const auto error = lastError("MoveFileEx");
    DeleteFileW(temporary.c_str());
    return error;
  }
  return std::nullopt;
}

}  // namespace zelk::v2ray::win
