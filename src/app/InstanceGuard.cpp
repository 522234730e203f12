#include "app/InstanceGuard.h"

#include "core/WinHandles.h"

namespace quillon::app {

bool InstanceAlreadyRunning(const String& name) {
  // Kept open for the life of the process: holding it is what makes the guard.
  static win::unique_handle guard;
  win::unique_handle existing(::OpenMutexW(MUTEX_ALL_ACCESS, FALSE, W(name)));
  if (existing) return true;
  guard.reset(::CreateMutexW(nullptr, FALSE, W(name)));
  // Two starts at the same moment both fail to open it; the one whose create
  // only opened what the other had just made is the second instance.
  return !guard || ::GetLastError() == ERROR_ALREADY_EXISTS;
}

} // namespace quillon::app
