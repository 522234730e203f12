// Custom actions that ask Windows Error Reporting to keep crash dumps of
// Quillon.exe (the service and the desktop program) in a folder only SYSTEM
// and administrators can read, and remove that again with the program.
//
// Windows Error Reporting reads LocalDumps in the registry's native view. A
// 32-bit package cannot write there through its Registry table (its
// components are 32-bit, redirected to WOW6432Node on 64-bit Windows), so both
// packages write the key here, with KEY_WOW64_64KEY (ignored by 32-bit
// Windows, where the native view is the only one).
#include "core/WindowsInclude.h"

#include <msi.h>
#include <msiquery.h>
#include <aclapi.h>
#include <sddl.h>

#include <vector>

#include "core/UString.h"
#include "core/WinHandles.h"
#include "SetupLog.h"
#include "UpgradeMark.h"

using namespace quillon;
using setup::LogLine;

namespace {

const wchar_t kLocalDumpsKey[] = L"SOFTWARE\\Microsoft\\Windows\\Windows Error Reporting\\LocalDumps\\Quillon.exe";
// As Windows Error Reporting expands it; the parent folder goes with it when empty.
const wchar_t kDumpFolder[] = L"%ProgramData%\\Quillon\\CrashDumps";
// Windows Error Reporting keeps this many dumps (it does not default the count
// for a program's own key) and writes mini dumps (1): stacks and modules, small
// enough to keep ten of.
constexpr DWORD kDumpCount = 10;
constexpr DWORD kDumpType = 1;
// SYSTEM and Administrators, full control, inherited by the dumps; nothing
// inherited from ProgramData (where users may read): a dump holds the
// process's memory.
const wchar_t kFolderSecurity[] = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

String Expanded(const wchar_t* text) {
  std::vector<wchar_t> buf(MAX_PATH);
  for (;;) {
    const DWORD n = ::ExpandEnvironmentStringsW(text, buf.data(), DWORD(buf.size()));
    if (n == 0) return String();
    if (n <= buf.size()) return FromW(buf.data());
    buf.resize(n);
  }
}

String Parent(const String& path) { return path.substr(0, path.find_last_of(u'\\')); }

// Makes the folder (and its parent) and gives it the security above, also when
// it was there already. 0 or a system error code.
DWORD MakeDumpFolder(const String& folder) {
  ::CreateDirectoryW(W(Parent(folder)), nullptr);
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(kFolderSecurity, SDDL_REVISION_1, &sd, nullptr))
    return ::GetLastError();
  win::unique_hlocal owned(sd);
  SECURITY_ATTRIBUTES sa{sizeof sa, sd, FALSE};
  if (::CreateDirectoryW(W(folder), &sa)) return 0;
  if (::GetLastError() != ERROR_ALREADY_EXISTS) return ::GetLastError();
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  if (!::GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted)) return ::GetLastError();
  return ::SetNamedSecurityInfoW(const_cast<wchar_t*>(W(folder)), SE_FILE_OBJECT,
                                 DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                 dacl, nullptr);
}

DWORD WriteKey() {
  win::unique_hkey key;
  LSTATUS rc = ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kLocalDumpsKey, 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_64KEY,
                                 nullptr, key.put(), nullptr);
  if (rc != ERROR_SUCCESS) return DWORD(rc);
  const String value = FromW(kDumpFolder);
  rc = ::RegSetValueExW(key.get(), L"DumpFolder", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                        DWORD((value.size() + 1) * sizeof(char16_t)));
  if (rc == ERROR_SUCCESS)
    rc = ::RegSetValueExW(key.get(), L"DumpCount", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&kDumpCount),
                          sizeof kDumpCount);
  if (rc == ERROR_SUCCESS)
    rc = ::RegSetValueExW(key.get(), L"DumpType", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&kDumpType),
                          sizeof kDumpType);
  return DWORD(rc);
}

// The key, the dumps and the folder (its parent too when nothing else is in it).
void RemoveLocalDumps(const String& folder) {
  ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kLocalDumpsKey, KEY_WOW64_64KEY, 0);
  if (folder.empty()) return;
  WIN32_FIND_DATAW found;
  HANDLE find = ::FindFirstFileW(W(folder + u"\\*"), &found);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
      const String path = folder + u"\\" + FromW(found.cFileName);
      if (!::DeleteFileW(W(path))) ::MoveFileExW(W(path), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    } while (::FindNextFileW(find, &found));
    ::FindClose(find);
  }
  ::RemoveDirectoryW(W(folder));
  ::RemoveDirectoryW(W(Parent(folder)));
}

bool UpgradeUnderway() {
  win::unique_hkey mark;
  return ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kUpgradeMark, 0, KEY_READ | KEY_WOW64_32KEY, mark.put()) ==
         ERROR_SUCCESS;
}

} // namespace

// Installation, repair and upgrade: the folder and the key. A failure fails
// the installation: the dumps are what a crash leaves to look at.
extern "C" __declspec(dllexport) UINT __stdcall RegisterLocalDumps(MSIHANDLE install) {
  const String folder = Expanded(kDumpFolder);
  if (folder.empty()) return ERROR_INSTALL_FAILURE;
  if (DWORD rc = MakeDumpFolder(folder)) {
    LogLine(install, u"QuillonSetup: cannot make the crash dump folder " + folder + u": error " + UIntToStr(rc));
    return ERROR_INSTALL_FAILURE;
  }
  if (DWORD rc = WriteKey()) {
    LogLine(install, u"QuillonSetup: cannot register crash dumps for Quillon.exe: error " + UIntToStr(rc));
    return ERROR_INSTALL_FAILURE;
  }
  LogLine(install, u"QuillonSetup: crash dumps of Quillon.exe go to " + folder);
  return ERROR_SUCCESS;
}

// A full uninstall (not the removal of an older version by an upgrade, which
// keeps the dumps for the newer one), and the rollback of a first installation.
extern "C" __declspec(dllexport) UINT __stdcall UnregisterLocalDumps(MSIHANDLE) {
  if (!UpgradeUnderway()) RemoveLocalDumps(Expanded(kDumpFolder));
  return ERROR_SUCCESS;
}
