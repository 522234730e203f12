// A desktop run as a user without administrator rights meets an installed
// Quillon: its folder in Program Files cannot be written (OK and Apply report
// the geometry file's error once per press, and the run goes on), and its
// parameters' key cannot be opened with full access (the defaults).
#include <gtest/gtest.h>

#include "core/WindowsInclude.h"

#include <aclapi.h>

#include "core/Platform.h"
#include "core/ScopeExit.h"
#include "core/UString.h"
#include "e2e.h"

using namespace quillon;
using namespace quillon::e2e;

namespace {

bool UnderWine() { return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

// Whether a new file can be created in `folder` now.
bool CanCreateIn(const String& folder) {
  const String probe = folder + u"probe.tmp";
  win::unique_hfile f(
      ::CreateFileW(W(probe), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE, nullptr));
  return bool(f);
}

// Takes the right to add or remove files in a folder away while it lives.
// Windows: a deny entry for everyone in the folder's own access list (deny
// entries bind administrators too). wine runs every process as the Unix user
// that started it (root here) and enforces no access lists, so there the
// folder is made immutable (chattr +i), which even root cannot write into.
class UnwritableFolder {
public:
  explicit UnwritableFolder(String folder) : folder_(std::move(folder)) {
    if (UnderWine()) {
      // Probed only once the flag is known to be on: a probe made while it
      // comes on might no longer be deletable as it closes.
      ready_ = SetImmutable(true) && WaitFor([&] { return !CanCreateIn(folder_); }, 10000);
      return;
    }
    PACL dacl = nullptr;
    if (::GetNamedSecurityInfoW(W(folder_), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                                &saved_) != ERROR_SUCCESS)
      return;
    savedDacl_ = dacl;
    EXPLICIT_ACCESSW deny{};
    deny.grfAccessPermissions = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD;
    deny.grfAccessMode = DENY_ACCESS;
    deny.grfInheritance = NO_INHERITANCE;
    wchar_t everyone[] = L"EVERYONE";
    deny.Trustee.TrusteeForm = TRUSTEE_IS_NAME;
    deny.Trustee.ptstrName = everyone;
    PACL denied = nullptr;
    if (::SetEntriesInAclW(1, &deny, dacl, &denied) == ERROR_SUCCESS) {
      ::SetNamedSecurityInfoW(const_cast<wchar_t*>(W(folder_)), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, denied, nullptr);
      ::LocalFree(denied);
    }
    ready_ = WaitFor([&] { return !CanCreateIn(folder_); }, 10000);
  }
  ~UnwritableFolder() {
    if (UnderWine()) {
      SetImmutable(false);
    } else if (saved_) {
      ::SetNamedSecurityInfoW(const_cast<wchar_t*>(W(folder_)), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, savedDacl_, nullptr);
      ::LocalFree(saved_);
    }
    WaitFor([&] { return CanCreateIn(folder_); }, 10000);
  }
  bool Ready() const { return ready_; }

  // What a run that crashed in between left (an immutable folder would also
  // stop the build tree from being removed).
  static void ClearLeftover(const String& folder) {
    if (!UnderWine() || !platform::DirectoryExists(folder) || CanCreateIn(folder)) return;
    SetImmutable(folder, false);
    WaitFor([&] { return CanCreateIn(folder); }, 10000);
  }

private:
  bool SetImmutable(bool on) { return SetImmutable(folder_, on); }
  // wine's start /unix runs a Unix program and returns before it ends (also
  // with /wait), so the shell leaves a mark beside the folder once chattr has
  // done its work; true when the mark came within the bound.
  static bool SetImmutable(String folder, bool on) {
    if (!folder.empty() && folder.back() == u'\\') folder.pop_back();
    const String mark = folder + u".flagged";
    platform::DeleteFileAt(mark);
    using UnixName = char*(CDECL*)(const wchar_t*);
    auto unixName = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!unixName) return false;
    char* path = unixName(W(folder));
    if (!path) return false;
    std::string unixFolder = path;
    ::HeapFree(::GetProcessHeap(), 0, path);
    while (unixFolder.size() > 1 && unixFolder.back() == '/') unixFolder.pop_back();
    Process shell(SystemProgram(u"start.exe"), u"/unix /bin/sh -c \"/usr/bin/chattr " + String(on ? u"+i" : u"-i") +
                                                   u" '" + FromUtf8(unixFolder) + u"' && : > '" + FromUtf8(unixFolder) +
                                                   u".flagged'\"");
    shell.WaitExit(10000);
    const bool done = WaitFor([&] { return platform::FileExists(mark); }, 10000);
    platform::DeleteFileAt(mark);
    return done;
  }

  String folder_;
  PSECURITY_DESCRIPTOR saved_ = nullptr;
  PACL savedDacl_ = nullptr;
  bool ready_ = false;
};

TEST(DesktopStandardUser, OkAndApplyReportTheFileErrorOncePerPressAndTheRunGoesOn) {
  SetLogSwitch(u"QUILLON", -1);
  wchar_t current[MAX_PATH];
  const DWORD n = ::GetCurrentDirectoryW(MAX_PATH, current);
  UnwritableFolder::ClearLeftover(FromW(current, n) + u"\\desktop_unwritable\\");
  ProgramCopy copy(u"desktop_unwritable");
  UnwritableFolder unwritable(copy.Folder());
  ASSERT_TRUE(unwritable.Ready()) << "the folder stays writable";

  Process p(copy.ExePath());
  HWND form = WaitForMainWindow(p.Id());
  ASSERT_NE(form, nullptr);
  // Into the notification area and back, as a user gets to the buttons.
  HWND tray = HideToTray(p.Id(), form);
  ASSERT_NE(tray, nullptr);
  ASSERT_TRUE(RestoreFromTray(tray, form));
  const String expected =
      u"Cannot create file \"" + copy.Beside(u".ini") + u"\". " + platform::SysErrorMessage(ERROR_ACCESS_DENIED);

  for (const char16_t* button : {u"&OK", u"&Apply", u"&OK"}) {
    SCOPED_TRACE(ToUtf8(button));
    ASSERT_TRUE(ClickButton(form, button));
    HWND box = WaitForMessageBox(p.Id());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(MessageBoxText(box), expected);
    ASSERT_TRUE(PressOk(box));
    // Back to the window, which stays on screen (OK does not hide it when
    // its place could not be kept), and no second report of the same press.
    ASSERT_TRUE(WaitFor([&] { return !::IsWindow(box) && ::IsWindowEnabled(form); }));
    EXPECT_TRUE(::IsWindowVisible(form));
    EXPECT_EQ(FindTopWindow(p.Id(), u"#32770", u""), nullptr) << "reported more than once";
  }
  // Nothing was written beside the program, not even a temporary file.
  WIN32_FIND_DATAW found{};
  std::string files;
  HANDLE h = ::FindFirstFileW(W(copy.Folder() + u"*"), &found);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        files += (files.empty() ? "" : " ") + ToUtf8(FromW(found.cFileName));
    } while (::FindNextFileW(h, &found));
    ::FindClose(h);
  }
  EXPECT_EQ(files, "Quillon.exe");

  // Exit ends the run as usual, taking the icon with it.
  EXPECT_FALSE(TrayIconShown(tray));
  ASSERT_TRUE(ClickButton(form, u"&Exit"));
  DWORD code = 99;
  ASSERT_TRUE(p.WaitExit(15000, &code));
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(FindTopWindow(p.Id(), u"#32770", u""), nullptr);
}

// A key of HKLM as a user without administrator rights meets it: it can be
// read but not opened with full access. The access list is put back at the
// end.
class KeyWithoutFullAccess {
public:
  KeyWithoutFullAccess(const wchar_t* path, REGSAM view) : path_(path), view_(view) {}
  ~KeyWithoutFullAccess() {
    if (!saved_) return;
    win::unique_hkey key;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, path_, 0, WRITE_DAC | view_, key.put()) == ERROR_SUCCESS)
      ::SetSecurityInfo(key.get(), SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr, nullptr, dacl_, nullptr);
    ::LocalFree(saved_);
  }
  KeyWithoutFullAccess(const KeyWithoutFullAccess&) = delete;
  KeyWithoutFullAccess& operator=(const KeyWithoutFullAccess&) = delete;

  void Deny() {
    win::unique_hkey key;
    ASSERT_EQ(::RegOpenKeyExW(HKEY_LOCAL_MACHINE, path_, 0, READ_CONTROL | WRITE_DAC | view_, key.put()),
              ERROR_SUCCESS);
    ASSERT_EQ(::GetSecurityInfo(key.get(), SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl_,
                                nullptr, &saved_),
              DWORD(ERROR_SUCCESS));
    BYTE sid[SECURITY_MAX_SID_SIZE];
    DWORD sidSize = sizeof sid;
    ASSERT_TRUE(::CreateWellKnownSid(WinWorldSid, nullptr, sid, &sidSize));
    EXPLICIT_ACCESSW deny{};
    deny.grfAccessPermissions = KEY_SET_VALUE | KEY_CREATE_SUB_KEY;
    deny.grfAccessMode = DENY_ACCESS;
    deny.grfInheritance = NO_INHERITANCE;
    deny.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    deny.Trustee.ptstrName = reinterpret_cast<LPWSTR>(sid);
    PACL denied = nullptr;
    ASSERT_EQ(::SetEntriesInAclW(1, &deny, dacl_, &denied), DWORD(ERROR_SUCCESS));
    const DWORD set =
        ::SetSecurityInfo(key.get(), SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr, nullptr, denied, nullptr);
    ::LocalFree(denied);
    ASSERT_EQ(set, DWORD(ERROR_SUCCESS));
    win::unique_hkey full;
    ASSERT_EQ(::RegOpenKeyExW(HKEY_LOCAL_MACHINE, path_, 0, KEY_ALL_ACCESS | view_, full.put()), ERROR_ACCESS_DENIED)
        << "full access is still granted";
  }

private:
  const wchar_t* path_;
  REGSAM view_;
  PSECURITY_DESCRIPTOR saved_ = nullptr;
  PACL dacl_ = nullptr;
};

// The parameters' key and the policy's as a user without administrator
// rights meets them, both switching the log on. The log switch then reads as
// off, and the run writes no log and shows no error.
TEST(DesktopStandardUser, ParameterKeyWithoutFullAccessGivesTheDefault) {
  const wchar_t* policyPath = L"SOFTWARE\\Policies\\OSTREL\\QUILLON";
  SetLogSwitch(u"QUILLON", 1);
  {
    win::unique_hkey policy;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, policyPath, 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr,
                                policy.put(), nullptr),
              ERROR_SUCCESS);
    const DWORD on = 1;
    ASSERT_EQ(::RegSetValueExW(policy.get(), L"APP_DEBUG", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&on), sizeof on),
              ERROR_SUCCESS);
  }
  ScopeExit cleanup([policyPath] {
    SetLogSwitch(u"QUILLON", -1);
    ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, policyPath, KEY_WOW64_64KEY, 0);
    ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Policies\\OSTREL", KEY_WOW64_64KEY, 0);
  });
  KeyWithoutFullAccess own(L"SOFTWARE\\OSTREL\\QUILLON", KEY_WOW64_32KEY), policy(policyPath, KEY_WOW64_64KEY);
  ASSERT_NO_FATAL_FAILURE(own.Deny());
  ASSERT_NO_FATAL_FAILURE(policy.Deny());

  ProgramCopy copy(u"desktop_key_read_only");
  Process p(copy.ExePath());
  HWND form = WaitForMainWindow(p.Id());
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(FindTopWindow(p.Id(), u"#32770", u""), nullptr);
  ::PostMessageW(form, WM_CLOSE, 0, 0);
  DWORD code = 99;
  ASSERT_TRUE(p.WaitExit(15000, &code));
  EXPECT_EQ(code, 0u);
  EXPECT_FALSE(platform::FileExists(copy.Beside(u".log")));
}

} // namespace
