/*
 * Checks the owner-only writer against the real file system by reading back both the content and
 * the access list. The fixture gives each test a folder and a target path inside it, and removes
 * them afterwards. One test applies no rule at all, to show that a plain file would not pass as an
 * owner-only one. The others cover a first write, a rewrite and a folder that does not exist.
 */
#include "v2ray_desktop_client/utils/owner_only_write_win.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <vector>

namespace zelk::v2ray::win {
namespace {

// Returns the whole TOKEN_USER buffer rather than the SID, because the Sid pointer leads into that
// same buffer. The caller must keep the vector alive while it uses the SID.
std::vector<BYTE> currentUser() {
  HANDLE token = nullptr;
  OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<BYTE> buffer(size);
  GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
  CloseHandle(token);
  return buffer;
}

// One read of at most 4096 bytes is enough for the short texts used here. A file that can't be
// opened gives a marker text, so the comparison fails with a readable message.
std::string contentOf(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return "<unreadable>";
  }
  char buffer[4096];
  DWORD got = 0;
  ReadFile(file, buffer, sizeof(buffer), &got, nullptr);
  CloseHandle(file);
  return std::string(buffer, got);
}

class OwnerOnlyWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH + 1, temp);
    // The process id keeps test programs that run at the same time out of each other's folder.
    folder = std::wstring(temp) + L"zelk-owner-only-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder.c_str(), nullptr);
    path = folder + L"\\config.json";
  }
  void TearDown() override {
    DeleteFileW(path.c_str());
    // Removes the folder only if it is empty, so a test that creates another file must delete it
    // itself, as the one with plain.json does.
    RemoveDirectoryW(folder.c_str());
  }

  // The file's access list as the system reads it back, entry by entry: every entry allows,
  // the current user has full access, and no one else but the local system is named. (Wine
  // keeps a file's list as its Unix mode and always names the system; Windows keeps ours as
  // written: the one entry, protected from the folder's.)
  static void expectOwnerOnly(const std::wstring& file) {
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // The returned list points into the descriptor, so the descriptor is freed last and the list
    // is never freed on its own.
    ASSERT_EQ(GetNamedSecurityInfoW(file.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                    nullptr, &descriptor),
              static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_NE(dacl, nullptr) << "a missing list would let everyone in";
    const auto user = currentUser();
    PSID system = nullptr;
    ConvertStringSidToSidW(L"SY", &system);
    ACL_SIZE_INFORMATION size{};
    ASSERT_TRUE(GetAclInformation(dacl, &size, sizeof(size), AclSizeInformation));
    int userEntries = 0;
    for (DWORD i = 0; i < size.AceCount; ++i) {
      void* entry = nullptr;
      ASSERT_TRUE(GetAce(dacl, i, &entry));
      // The cast below fits only this entry type, so a different type has to stop the check here.
      ASSERT_EQ(static_cast<ACE_HEADER*>(entry)->AceType, ACCESS_ALLOWED_ACE_TYPE) << "entry " << i;
      auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
      // The SID is stored inside the entry, and SidStart is its first word, so its address serves
      // as the SID pointer.
      PSID sid = &allowed->SidStart;
      if (EqualSid(sid, reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid)) {
        ++userEntries;
        EXPECT_EQ(allowed->Mask, static_cast<ACCESS_MASK>(FILE_ALL_ACCESS));
        continue;
      }
      LPWSTR name = nullptr;
      ConvertSidToStringSidW(sid, &name);
      EXPECT_TRUE(EqualSid(sid, system)) << "entry " << i << " lets " << std::string(name, name + wcslen(name))
                                         << " in";
      LocalFree(name);
    }
    // Catches a list that is empty or names only the system, which the loop alone would let pass.
    EXPECT_EQ(userEntries, 1);
    LocalFree(system);
    LocalFree(descriptor);
  }

  std::wstring folder;
  std::wstring path;
};

TEST_F(OwnerOnlyWrite, FileCarriesOneEntryForTheCurrentUserAlone) {
  ASSERT_EQ(writeOwnerOnlyFile(path, R"({"log":{}})"), std::nullopt);
  EXPECT_EQ(contentOf(path), R"({"log":{}})");
  expectOwnerOnly(path);
}

TEST_F(OwnerOnlyWrite, APlainFileFailsTheSameCheck) {
  // Written without the rule, a file is open to everyone here: the check above would see it.
  const std::wstring plain = folder + L"\\plain.json";
  HANDLE file = CreateFileW(plain.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(GetNamedSecurityInfoW(plain.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                  nullptr, &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  ACL_SIZE_INFORMATION size{};
  GetAclInformation(dacl, &size, sizeof(size), AclSizeInformation);
  // The user and the system account for two entries if each has one, so a third must belong to
  // someone else.
  EXPECT_GT(size.AceCount, 2u) << "someone besides the user and the system";
  LocalFree(descriptor);
  DeleteFileW(plain.c_str());
}

TEST_F(OwnerOnlyWrite, RewriteReplacesTheContentKeepsTheRuleAndLeavesNoTemporaryFile) {
  // The first text has 21 characters and the second 6, so any remainder of the old content would
  // show in the comparison.
  ASSERT_EQ(writeOwnerOnlyFile(path, "first, longer content"), std::nullopt);
  ASSERT_EQ(writeOwnerOnlyFile(path, "second"), std::nullopt);
  EXPECT_EQ(contentOf(path), "second");
  expectOwnerOnly(path);
  EXPECT_EQ(GetFileAttributesW((path + L".new").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(OwnerOnlyWrite, MissingFolderIsReportedAndNothingIsWritten) {
  const std::wstring nowhere = folder + L"\\missing\\config.json";
  const auto error = writeOwnerOnlyFile(nowhere, "x");
  ASSERT_TRUE(error.has_value());
  // Error 3 is ERROR_PATH_NOT_FOUND. The temporary file belongs in the same missing folder, so the
  // write already stops at CreateFile.
  EXPECT_EQ(*error, "CreateFile failed (error 3)");
  EXPECT_EQ(GetFileAttributesW(nowhere.c_str()), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
}  // namespace zelk::v2ray::win
