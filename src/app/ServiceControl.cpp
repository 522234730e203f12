#include "app/ServiceControl.h"

#include "core/exceptions.h"
#include "core/win_handles.h"

namespace quillon::app {

using win::unique_handle;
using win::unique_schandle;

namespace {
struct OpenedService {
  unique_schandle manager;
  unique_schandle service;
  explicit operator bool() const { return bool(service); }
};

OpenedService OpenFullAccess(const String& name) {
  OpenedService s;
  s.manager.reset(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  if (s.manager) s.service.reset(::OpenServiceW(s.manager.get(), W(name), SERVICE_ALL_ACCESS));
  return s;
}
} // namespace

int32_t QueryServiceState(const String& name) {
  OpenedService s = OpenFullAccess(name);
  if (!s) return ssNone;
  SERVICE_STATUS status{};
  if (!::QueryServiceStatus(s.service.get(), &status)) return ssNone;
  return int32_t(status.dwCurrentState);
}

void RequestServiceStop(const String& name) { (void)SendStopRequest(name); }

bool SendStopRequest(const String& name) {
  OpenedService s = OpenFullAccess(name);
  if (!s) return false;
  SERVICE_STATUS status{};
  return ::ControlService(s.service.get(), SERVICE_CONTROL_STOP, &status) != FALSE;
}

void RequestServiceStart(const String& name) {
  OpenedService s = OpenFullAccess(name);
  if (!s) return;
  DWORD lastError = 0;
  for (int attempt = 0; attempt < 11; ++attempt) {
    if (attempt) ::Sleep(100);
    if (::StartServiceW(s.service.get(), 0, nullptr)) return;
    lastError = ::GetLastError();
  }
  RaiseOSError(lastError);
}

void ConfigureInstalledService(const String& name) {
  OpenedService s = OpenFullAccess(name);
  if (!s) return;
  ::ChangeServiceConfigW(s.service.get(), SERVICE_WIN32_OWN_PROCESS | SERVICE_INTERACTIVE_PROCESS, SERVICE_NO_CHANGE,
                         SERVICE_NO_CHANGE, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, L"Quillon Service");
}

bool InstanceAlreadyRunning(const String& name) {
  // Kept open for the life of the process: holding it is what makes the guard.
  static unique_handle guard;
  unique_handle existing(::OpenMutexW(MUTEX_ALL_ACCESS, FALSE, W(name)));
  if (existing) return true;
  guard.reset(::CreateMutexW(nullptr, FALSE, W(name)));
  // Two starts at the same moment both fail to open it; the one whose create
  // only opened what the other had just made is the second instance.
  return !guard || ::GetLastError() == ERROR_ALREADY_EXISTS;
}

void RestartService(const String& name) {
  // A refused stop leaves the service running: no use waiting, the start
  // calls report it at once. An accepted one is waited for until the service
  // has really left running and stop pending, bounded so that a service that
  // never stops cannot hang the desktop run.
  if (SendStopRequest(name)) {
    const DWORD start = ::GetTickCount();
    for (;;) {
      const int32_t state = QueryServiceState(name);
      if (state != ssRunning && state != ssStopPending) break;
      if (::GetTickCount() - start >= kStopPendingWaitMs) break;
      ::Sleep(100);
    }
  }
  RequestServiceStart(name);
}

} // namespace quillon::app
