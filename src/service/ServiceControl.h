#pragma once
// The one place that opens the service control manager: the operations on a
// program's own Windows service that its entry and its service module share,
// and the manager that installing and removing need. Each operation opens the
// local manager and the named service with full access and closes both before
// it returns.
#include <cstdint>
#include <vector>

#include "core/UString.h"
#include "core/WinHandles.h"

namespace quillon::svc {

// The local service control manager with full access; empty (with the
// thread's last error set) when it cannot be opened.
[[nodiscard]] win::unique_schandle OpenServiceManager();

// Current-state numbers as the manager reports them; 0 = no status.
enum ServiceState : int32_t {
  ssNone = 0,
  ssStopped = 1,
  ssStartPending = 2,
  ssStopPending = 3,
  ssRunning = 4,
  ssContinuePending = 5,
  ssPausePending = 6,
  ssPaused = 7
};

// 0 when the manager or the service cannot be opened or queried.
[[nodiscard]] int32_t QueryServiceState(const String& name);
// Sends the stop control; the outcome is not examined.
void RequestServiceStop(const String& name);
// Sends the stop control; false when it could not be sent or the service
// refused it.
[[nodiscard]] bool SendStopRequest(const String& name);
// Starts the service with no arguments, up to 11 calls 100 ms apart; raises
// EOSError for the last failure. Does nothing when it cannot be opened.
void RequestServiceStart(const String& name);
// Own process + interactive (0x110) and `displayName`; everything else
// unchanged; the outcome is not examined.
void ConfigureInstalledService(const String& name, const String& displayName);

// What the manager does when the service fails (its process ends without
// having reported stopped, or it reports stopped with an exit code): restart
// it after kRecoveryRestartDelayMs on the first and the second failure,
// nothing after that; a day without failure (kRecoveryResetSeconds) sets the
// count back to zero. The Windows Installer packages set the same through
// SetServiceDescriptionAndRecovery, from a custom action.
constexpr DWORD kRecoveryRestartDelayMs = 60000;
constexpr DWORD kRecoveryResetSeconds = 86400;
// Sets the description the services console shows, the recovery actions
// above and the flag that makes a stop with an exit code a failure. All three
// are tried; false when the service cannot be opened or any of them is
// refused.
[[nodiscard]] bool SetServiceDescriptionAndRecovery(const String& name, const String& description);

// The optional setting of `service` at `level` (QueryServiceConfig2W) in a
// buffer of the size the manager asks for; empty, with the error in `error`,
// when it does not answer (wine's keeps no recovery: ERROR_INVALID_LEVEL).
[[nodiscard]] std::vector<BYTE> TryQueryServiceConfig2(SC_HANDLE service, DWORD level, DWORD& error);

// Every optional setting of a service goes through this call, the system's
// ChangeServiceConfig2W unless a test has put a recorder in its place.
using TChangeServiceConfig2 = BOOL(WINAPI*)(SC_HANDLE service, DWORD infoLevel, LPVOID info);
// Puts `call` in place of the current one and returns the one it replaces.
TChangeServiceConfig2 ReplaceChangeServiceConfig2(TChangeServiceConfig2 call);

// How long a desktop run beside the service waits for the service to stop
// before it goes on to the start calls.
constexpr unsigned kStopPendingWaitMs = 30000;
// Sends the stop control; waits (bounded) while the service is stop pending,
// whoever stopped it, and while it still reads running after it accepted the
// control; then RequestServiceStart, which raises as described there unless
// another caller has started the service again after the same stop.
void RestartService(const String& name);

} // namespace quillon::svc
