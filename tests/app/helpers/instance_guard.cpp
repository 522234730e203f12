// Takes the program's instance guard at a moment the test chooses, so that two
// of these can race for it:
//   instance_guard NAME GO READY RELEASE
// signals the semaphore READY, waits for the event GO, asks the guard for
// NAME and exits 1 when another instance holds it. Otherwise it keeps the
// guard until the event RELEASE and exits 0. 2 means the test's objects were
// missing or never signalled.
#include "app/InstanceGuard.h"
#include "core/WinHandles.h"

using namespace quillon;

int wmain(int argc, wchar_t** argv) {
  if (argc != 5) return 2;
  win::unique_handle go(::OpenEventW(SYNCHRONIZE, FALSE, argv[2]));
  win::unique_handle ready(::OpenSemaphoreW(SEMAPHORE_MODIFY_STATE, FALSE, argv[3]));
  win::unique_handle release(::OpenEventW(SYNCHRONIZE, FALSE, argv[4]));
  if (!go || !ready || !release) return 2;
  ::ReleaseSemaphore(ready.get(), 1, nullptr);
  if (::WaitForSingleObject(go.get(), 30000) != WAIT_OBJECT_0) return 2;
  if (app::InstanceAlreadyRunning(FromW(argv[1]))) return 1;
  return ::WaitForSingleObject(release.get(), 30000) == WAIT_OBJECT_0 ? 0 : 2;
}
