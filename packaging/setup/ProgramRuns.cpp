#include "ProgramRuns.h"

#include <tlhelp32.h>

#include <iterator>

#include <vector>

#include "SetupLog.h"
#include "core/WinHandles.h"

namespace quillon::setup {

namespace {

// The service's process, which Windows Installer stops through the service
// manager (0 when it does not run).
DWORD ServiceProcessId() {
  win::unique_schandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager) return 0;
  win::unique_schandle service(::OpenServiceW(manager.get(), L"Quillon", SERVICE_QUERY_STATUS));
  SERVICE_STATUS_PROCESS status{};
  DWORD needed = 0;
  if (!service || !::QueryServiceStatusEx(service.get(), SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                                          sizeof status, &needed))
    return 0;
  return status.dwCurrentState == SERVICE_STOPPED ? 0 : status.dwProcessId;
}

String ImagePath(HANDLE process) {
  wchar_t path[MAX_PATH * 2];
  DWORD size = DWORD(std::size(path));
  return ::QueryFullProcessImageNameW(process, 0, path, &size) ? FromW(path, size) : String();
}

struct Run {
  DWORD pid = 0, session = 0;
  win::unique_handle process;
  String Name() const {
    return u"Quillon.exe (process " + UIntToStr(pid) + u", session " + UIntToStr(session) + u")";
  }
};

} // namespace

EndedRuns EndProgramRunsIn(MSIHANDLE install, const String& folder, DWORD waitMs) {
  EndedRuns result;
  const String exe = folder + u"Quillon.exe";
  const DWORD service = ServiceProcessId();
  std::vector<Run> runs;
  win::unique_hfile snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) {
    LogLine(install, u"QuillonSetup: the running programs cannot be listed (error " + UIntToStr(::GetLastError()) +
                         u"); a Quillon.exe still running keeps its file until the next restart.");
    return result;
  }
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more; more = ::Process32NextW(snapshot.get(), &entry)) {
    if (::lstrcmpiW(entry.szExeFile, L"Quillon.exe") != 0 || entry.th32ProcessID == service ||
        entry.th32ProcessID == ::GetCurrentProcessId())
      continue;
    Run run;
    run.pid = entry.th32ProcessID;
    ::ProcessIdToSessionId(run.pid, &run.session);
    run.process.reset(
        ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE | SYNCHRONIZE, FALSE, run.pid));
    if (!run.process) {
      // A run that is gone by now is no longer in the way.
      if (::GetLastError() == ERROR_INVALID_PARAMETER) continue;
      LogLine(install, u"QuillonSetup: " + run.Name() + u" cannot be opened (error " +
                           UIntToStr(::GetLastError()) + u"); it keeps its file until the next restart.");
      ++result.left;
      continue;
    }
    // A copy of the program elsewhere is not the package's.
    if (::lstrcmpiW(W(ImagePath(run.process.get())), W(exe)) != 0) continue;
    // Its window state is in Quillon.ini, written whole on OK and Apply: ending
    // it loses nothing the user kept.
    if (!::TerminateProcess(run.process.get(), ERROR_PROCESS_ABORTED)) {
      LogLine(install, u"QuillonSetup: " + run.Name() + u" cannot be ended (error " + UIntToStr(::GetLastError()) +
                           u"); it keeps its file until the next restart.");
      ++result.left;
      continue;
    }
    runs.push_back(std::move(run));
  }
  const ULONGLONG deadline = ::GetTickCount64() + waitMs;
  for (const Run& run : runs) {
    const ULONGLONG now = ::GetTickCount64();
    const DWORD remaining = now < deadline ? DWORD(deadline - now) : 0;
    if (::WaitForSingleObject(run.process.get(), remaining) == WAIT_OBJECT_0) {
      LogLine(install, u"QuillonSetup: ended " + run.Name() + u", which was running from " + folder + u".");
      ++result.ended;
    } else {
      LogLine(install, u"QuillonSetup: " + run.Name() + u" was told to end but is still running after " +
                           UIntToStr(waitMs / 1000) + u" s; it keeps its file until the next restart.");
      ++result.left;
    }
  }
  return result;
}

UINT EndProgramRuns(MSIHANDLE install) {
  const String folder = Property(install, L"CustomActionData");
  if (folder.empty() || folder.back() != u'\\') return ERROR_SUCCESS;
  (void)EndProgramRunsIn(install, folder);
  return ERROR_SUCCESS;
}

} // namespace quillon::setup
