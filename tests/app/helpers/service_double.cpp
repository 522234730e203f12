// A stand-in service registered under the program's service name, for the
// states the real program never stays in:
//   startpending  connects to the manager and stays start pending
//   stoppending   runs; a stop leaves it stop pending
//   slowstop      runs; a stop leaves it stop pending for kSlowStopMs, then
//                 it reports stopped and ends, as a service slow to finish
//   refuse        runs and does not accept a stop
// In every mode a file "<exe>.release" beside it makes it report stopped and
// end, so tests can always clean up. A stop in start-pending mode ends it too.
#include <windows.h>

#include <atomic>
#include <string>

namespace {
enum class Mode { StartPending, StopPending, SlowStop, Refuse };
constexpr DWORD kSlowStopMs = 5000;

Mode gMode = Mode::StartPending;
SERVICE_STATUS_HANDLE gStatusHandle = nullptr;
SERVICE_STATUS gStatus{};
std::atomic<bool> gEnd{false};
// The tick at which a slow stop reports stopped (slowstop), 0 until the first
// stop: a 64-bit deadline, so no elapsed time can wrap and end it at once.
std::atomic<ULONGLONG> gStopDeadline{0};
std::wstring gReleaseFile;
// Held while a stop is reported from the handler and while ServiceMain marks
// its end (not across its last report), so that a stop pending never follows
// the stopped: the process is gone then, and the state would stay pending.
SRWLOCK gEndLock = SRWLOCK_INIT;
bool gEnding = false;

void Report(DWORD state, DWORD accepted) {
  gStatus.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  gStatus.dwCurrentState = state;
  gStatus.dwControlsAccepted = accepted;
  gStatus.dwWin32ExitCode = NO_ERROR;
  gStatus.dwCheckPoint = state == SERVICE_RUNNING || state == SERVICE_STOPPED ? 0 : gStatus.dwCheckPoint + 1;
  gStatus.dwWaitHint = 5000;
  ::SetServiceStatus(gStatusHandle, &gStatus);
}

void WINAPI Handler(DWORD code) {
  if (code != SERVICE_CONTROL_STOP && code != SERVICE_CONTROL_SHUTDOWN) {
    if (code == SERVICE_CONTROL_INTERROGATE) ::SetServiceStatus(gStatusHandle, &gStatus);
    return;
  }
  switch (gMode) {
  case Mode::StartPending: gEnd = true; break;
  case Mode::StopPending:
  case Mode::SlowStop:
    ::AcquireSRWLockExclusive(&gEndLock);
    if (!gEnding && !gStopDeadline) {
      Report(SERVICE_STOP_PENDING, 0);
      if (gMode == Mode::SlowStop) gStopDeadline = ::GetTickCount64() + kSlowStopMs;
    }
    ::ReleaseSRWLockExclusive(&gEndLock);
    break;
  case Mode::Refuse: break;
  }
}

void WINAPI ServiceMain(DWORD, LPWSTR*) {
  gStatusHandle = ::RegisterServiceCtrlHandlerW(L"Quillon", &Handler);
  if (gMode == Mode::StartPending) Report(SERVICE_START_PENDING, SERVICE_ACCEPT_STOP);
  else Report(SERVICE_RUNNING, gMode == Mode::Refuse ? 0 : SERVICE_ACCEPT_STOP);
  while (!gEnd && ::GetFileAttributesW(gReleaseFile.c_str()) == INVALID_FILE_ATTRIBUTES) {
    const ULONGLONG deadline = gStopDeadline;
    if (deadline && ::GetTickCount64() >= deadline) break;
    ::Sleep(20);
  }
  ::AcquireSRWLockExclusive(&gEndLock);
  gEnding = true;
  ::ReleaseSRWLockExclusive(&gEndLock);
  Report(SERVICE_STOPPED, 0);
}
} // namespace

int wmain(int argc, wchar_t** argv) {
  std::wstring mode = argc > 1 ? argv[1] : L"";
  if (mode == L"stoppending") gMode = Mode::StopPending;
  else if (mode == L"slowstop") gMode = Mode::SlowStop;
  else if (mode == L"refuse") gMode = Mode::Refuse;
  wchar_t exe[MAX_PATH];
  DWORD n = ::GetModuleFileNameW(nullptr, exe, MAX_PATH);
  gReleaseFile = std::wstring(exe, n) + L".release";
  SERVICE_TABLE_ENTRYW table[] = {{const_cast<wchar_t*>(L"Quillon"), &ServiceMain}, {nullptr, nullptr}};
  return ::StartServiceCtrlDispatcherW(table) ? 0 : int(::GetLastError());
}
