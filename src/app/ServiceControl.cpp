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

void RequestServiceStop(const String& name) {
  OpenedService s = OpenFullAccess(name);
  if (!s) return;
  SERVICE_STATUS status{};
  ::ControlService(s.service.get(), SERVICE_CONTROL_STOP, &status);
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
  return !guard;
}

void RestartService(const String& name) {
  RequestServiceStop(name);
  // Bounded: a service that never leaves stop pending must not hang the
  // desktop run; the start calls then report what went wrong.
  DWORD start = ::GetTickCount();
  while (QueryServiceState(name) == ssStopPending && ::GetTickCount() - start < kStopPendingWaitMs) ::Sleep(100);
  RequestServiceStart(name);
}

} // namespace quillon::app
