// Custom actions of Quillon's Windows Installer package, run by msiexec while it
// installs, upgrades or removes Quillon.
#include "core/WindowsInclude.h"

#include <msi.h>
#include <msiquery.h>

#include <vector>

#include "ProgramRuns.h"
#include "ServiceSettings.h"
#include "SetupLog.h"
#include "UpgradeMark.h"
#include "core/TemporaryFiles.h"
#include "core/WinHandles.h"

using namespace quillon;
using setup::LogLine;
using setup::Property;

namespace {

const wchar_t kService[] = L"Quillon";

// Files the program writes beside itself (its log and its window geometry),
// each with the temporary files a stopped write of it left
// (IsTemporaryFileOf).
const wchar_t* const kUserFiles[] = {L"Quillon.log", L"Quillon.ini"};

} // namespace

// The service's image path, enclosed in double quotes. Windows Installer builds
// it from the component's key file and quotes it itself; an installer that
// leaves "C:\Program Files\Quillon\Quillon.exe" bare would have the service
// manager try "C:\Program.exe" first. The package gives the service no
// arguments, so the whole image path is the file's path.
extern "C" __declspec(dllexport) UINT __stdcall QuoteServicePath(MSIHANDLE) {
  win::unique_schandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager) return ERROR_INSTALL_FAILURE;
  win::unique_schandle service(::OpenServiceW(manager.get(), kService, SERVICE_QUERY_CONFIG | SERVICE_CHANGE_CONFIG));
  if (!service) return ERROR_INSTALL_FAILURE;
  DWORD needed = 0;
  ::QueryServiceConfigW(service.get(), nullptr, 0, &needed);
  if (needed == 0) return ERROR_INSTALL_FAILURE;
  std::vector<BYTE> buf(needed);
  auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buf.data());
  if (!::QueryServiceConfigW(service.get(), config, needed, &needed)) return ERROR_INSTALL_FAILURE;
  const String path = FromW(config->lpBinaryPathName);
  if (path.empty()) return ERROR_INSTALL_FAILURE;
  if (path.front() == u'"') return ERROR_SUCCESS;
  const String quoted = u"\"" + path + u"\"";
  if (!::ChangeServiceConfigW(service.get(), SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, W(quoted),
                              nullptr, nullptr, nullptr, nullptr, nullptr, nullptr))
    return ERROR_INSTALL_FAILURE;
  return ERROR_SUCCESS;
}

namespace {

// How long an installation waits for a deleted service to go. Windows keeps a
// deleted service "marked for deletion" until the last handle to it is closed
// (the Services console keeps one while it is open); a new service of that
// name cannot be created until then.
constexpr DWORD kDeletionWaitMs = 30000;
constexpr DWORD kDeletionPollMs = 250;

enum class ServiceEntry { Absent, Present, MarkedForDeletion };

ServiceEntry ProbeService(SC_HANDLE manager) {
  win::unique_schandle service(::OpenServiceW(manager, kService, SERVICE_CHANGE_CONFIG));
  if (!service) {
    const DWORD e = ::GetLastError();
    if (e == ERROR_SERVICE_DOES_NOT_EXIST) return ServiceEntry::Absent;
    if (e == ERROR_SERVICE_MARKED_FOR_DELETE) return ServiceEntry::MarkedForDeletion;
    return ServiceEntry::Present; // there, but this account may not look closer
  }
  // A change that changes nothing: refused only for a service marked for deletion.
  if (!::ChangeServiceConfigW(service.get(), SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, nullptr, nullptr,
                              nullptr, nullptr, nullptr, nullptr, nullptr) &&
      ::GetLastError() == ERROR_SERVICE_MARKED_FOR_DELETE)
    return ServiceEntry::MarkedForDeletion;
  return ServiceEntry::Present;
}

// The service's entry once it is no longer marked for deletion, or still
// marked after the bound.
ServiceEntry WaitWhileMarkedForDeletion(MSIHANDLE install, SC_HANDLE manager) {
  const ULONGLONG deadline = ::GetTickCount64() + kDeletionWaitMs;
  ServiceEntry entry = ProbeService(manager);
  if (entry == ServiceEntry::MarkedForDeletion)
    LogLine(install, L"QuillonSetup: the service Quillon is marked for deletion; waiting for it to go.");
  while (entry == ServiceEntry::MarkedForDeletion && ::GetTickCount64() < deadline) {
    ::Sleep(kDeletionPollMs);
    entry = ProbeService(manager);
  }
  if (entry == ServiceEntry::MarkedForDeletion)
    LogLine(install, L"QuillonSetup: the service Quillon is still marked for deletion. Close the Services console "
                     L"and any other program that has the service open, then install again.");
  return entry;
}

} // namespace

// A fresh installation refuses a service "Quillon" that is already there, for
// instance one registered by hand with Quillon.exe /INSTALL: the package would
// not own it, and an installer that carries on would leave it running the
// other executable. One that was deleted and waits for its last handle to
// close is waited for (bounded).
extern "C" __declspec(dllexport) UINT __stdcall CheckServiceFree(MSIHANDLE install) {
  win::unique_schandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager) return ERROR_INSTALL_FAILURE;
  const ServiceEntry entry = WaitWhileMarkedForDeletion(install, manager.get());
  if (entry == ServiceEntry::Absent) return ERROR_SUCCESS;
  if (entry == ServiceEntry::Present)
    LogLine(install, L"QuillonSetup: a service Quillon that this package did not install is in the way.");
  return ERROR_INSTALL_FAILURE;
}

// An upgrade, once the older version's removal has deleted its service: its
// own service can be installed only when the old one is gone. Failing here
// rolls the whole upgrade back, the older version included.
extern "C" __declspec(dllexport) UINT __stdcall WaitServiceDeleted(MSIHANDLE install) {
  win::unique_schandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager) return ERROR_INSTALL_FAILURE;
  return WaitWhileMarkedForDeletion(install, manager.get()) == ServiceEntry::MarkedForDeletion ? ERROR_INSTALL_FAILURE
                                                                                               : ERROR_SUCCESS;
}

// Before the older version is removed by a major upgrade.
extern "C" __declspec(dllexport) UINT __stdcall MarkUpgrade(MSIHANDLE) {
  win::unique_hkey key;
  return ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kUpgradeMark, 0, nullptr, REG_OPTION_VOLATILE,
                           KEY_WRITE | KEY_WOW64_32KEY, nullptr, key.put(), nullptr) == ERROR_SUCCESS
             ? ERROR_SUCCESS
             : ERROR_INSTALL_FAILURE;
}

// Once the older version is gone.
extern "C" __declspec(dllexport) UINT __stdcall UnmarkUpgrade(MSIHANDLE) {
  ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kUpgradeMark, KEY_WOW64_32KEY, 0);
  return ERROR_SUCCESS;
}

// On a full uninstall (not the removal of an older version by an upgrade) the
// log and the geometry file go with the program, so that its folder goes too.
// The package runs this once the removal has committed, so that a removal
// that fails and rolls back leaves them in place (and as a deferred action
// where rollback is disabled, when no commit action runs). CustomActionData
// is the installation folder, ending in a backslash. A file that is still
// open is removed at the next restart instead.
extern "C" __declspec(dllexport) UINT __stdcall RemoveUserFiles(MSIHANDLE install) {
  const String folder = Property(install, L"CustomActionData");
  if (folder.empty() || folder.back() != u'\\') return ERROR_SUCCESS;
  win::unique_hkey mark;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kUpgradeMark, 0, KEY_READ | KEY_WOW64_32KEY, mark.put()) == ERROR_SUCCESS)
    return ERROR_SUCCESS;
  auto remove = [](const String& path) {
    if (::GetFileAttributesW(W(path)) == INVALID_FILE_ATTRIBUTES) return;
    if (!::DeleteFileW(W(path))) ::MoveFileExW(W(path), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
  };
  for (const wchar_t* name : kUserFiles) {
    remove(folder + FromW(name));
    WIN32_FIND_DATAW found{};
    win::unique_hfind search(::FindFirstFileW(W(folder + FromW(name) + u".~*.tmp"), &found));
    if (!search) continue;
    do
      if (IsTemporaryFileOf(FromW(found.cFileName), FromW(name))) remove(folder + FromW(found.cFileName));
    while (::FindNextFileW(search.get(), &found));
  }
  // On commit the package's own folder removal has already run, and found
  // these files there; the folder goes now if nothing else is left in it.
  const String bare = folder.substr(0, folder.size() - 1);
  if (!::RemoveDirectoryW(W(bare)) && ::GetLastError() == ERROR_DIR_NOT_EMPTY)
    ::MoveFileExW(W(bare), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
  return ERROR_SUCCESS;
}

// After InstallServices, before StartServices: the service's description and
// recovery, as Quillon.exe /INSTALL sets them.
extern "C" __declspec(dllexport) UINT __stdcall ConfigureService(MSIHANDLE install) {
  return setup::ConfigureService(install);
}

// Before the package replaces or removes Quillon.exe: every run of it from
// the installation folder, in every session. The installing user's Restart
// Manager closes the runs of that user's session; an installation as
// LocalSystem (a deployment tool) reaches no other session that way.
extern "C" __declspec(dllexport) UINT __stdcall EndProgramRuns(MSIHANDLE install) {
  return setup::EndProgramRuns(install);
}
