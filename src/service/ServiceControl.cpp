#include "service/ServiceControl.h"

#include <iterator>
#include <utility>

#include "core/Exceptions.h"
#include "core/WinHandles.h"

namespace quillon::svc {

using win::unique_schandle;

unique_schandle OpenServiceManager() {
  return unique_schandle(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
}

namespace {
struct OpenedService {
  unique_schandle manager;
  unique_schandle service;
  explicit operator bool() const { return bool(service); }
};

OpenedService OpenFullAccess(const String& name) {
  OpenedService s;
  s.manager = OpenServiceManager();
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

void ConfigureInstalledService(const String& name, const String& displayName) {
  OpenedService s = OpenFullAccess(name);
  if (!s) return;
  ::ChangeServiceConfigW(s.service.get(), SERVICE_WIN32_OWN_PROCESS | SERVICE_INTERACTIVE_PROCESS, SERVICE_NO_CHANGE,
                         SERVICE_NO_CHANGE, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, W(displayName));
}

namespace {
TChangeServiceConfig2 changeServiceConfig2 = &::ChangeServiceConfig2W;
} // namespace

TChangeServiceConfig2 ReplaceChangeServiceConfig2(TChangeServiceConfig2 call) {
  return std::exchange(changeServiceConfig2, call);
}

bool SetServiceDescriptionAndRecovery(const String& name, const String& description) {
  OpenedService s = OpenFullAccess(name);
  if (!s) return false;
  String text = description; // the call takes a writable string
  SERVICE_DESCRIPTIONW describe{reinterpret_cast<LPWSTR>(text.data())};
  const bool described = changeServiceConfig2(s.service.get(), SERVICE_CONFIG_DESCRIPTION, &describe) != FALSE;

  // The last action stands for every later failure, hence the closing "none".
  SC_ACTION actions[] = {
      {SC_ACTION_RESTART, kRecoveryRestartDelayMs}, {SC_ACTION_RESTART, kRecoveryRestartDelayMs}, {SC_ACTION_NONE, 0}};
  // No reboot message and no command: those stay as they are.
  SERVICE_FAILURE_ACTIONSW recovery{kRecoveryResetSeconds, nullptr, nullptr, DWORD(std::size(actions)), actions};
  const bool recovers = changeServiceConfig2(s.service.get(), SERVICE_CONFIG_FAILURE_ACTIONS, &recovery) != FALSE;
  // Without the flag only a process that ends without reporting stopped
  // counts as a failure; with it a stop reported with an exit code (a start
  // that failed) counts too.
  SERVICE_FAILURE_ACTIONS_FLAG onErrorStops{TRUE};
  const bool flagged =
      changeServiceConfig2(s.service.get(), SERVICE_CONFIG_FAILURE_ACTIONS_FLAG, &onErrorStops) != FALSE;
  return described && recovers && flagged;
}

void RestartService(const String& name) {
  // A stop refused because the service is already stopping (someone else
  // stopped it a moment earlier) is waited for all the same, as is one we
  // sent while the service still reads running. A service that refuses to
  // stop stays running: no use waiting, the start calls report it at once.
  // The wait is bounded so that a service that never stops cannot hang the
  // desktop run.
  const bool accepted = SendStopRequest(name);
  bool leftRunning = false;
  const DWORD start = ::GetTickCount();
  for (;;) {
    const int32_t state = QueryServiceState(name);
    if (state == ssStopPending || state == ssStopped) leftRunning = true;
    const bool stopping = state == ssStopPending || (state == ssRunning && accepted);
    if (!stopping || ::GetTickCount() - start >= kStopPendingWaitMs) break;
    ::Sleep(100);
  }
  try {
    RequestServiceStart(name);
  } catch (const EOSError& e) {
    // Another caller that saw the same stop (a second desktop run) started
    // it first: it has been restarted, which is all this run asks for.
    const int32_t state = QueryServiceState(name);
    if (!(leftRunning && e.ErrorCode() == ERROR_SERVICE_ALREADY_RUNNING &&
          (state == ssStartPending || state == ssRunning)))
      throw;
  }
}

std::vector<BYTE> TryQueryServiceConfig2(SC_HANDLE service, DWORD level, DWORD& error) {
  DWORD needed = 0;
  error = 0;
  if (!::QueryServiceConfig2W(service, level, nullptr, 0, &needed) && ::GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
    error = ::GetLastError();
    return {};
  }
  std::vector<BYTE> buf(needed ? needed : 1);
  if (!::QueryServiceConfig2W(service, level, buf.data(), DWORD(buf.size()), &needed)) {
    error = ::GetLastError();
    return {};
  }
  return buf;
}

} // namespace quillon::svc
