// The reference for the service start: reports running at once, stops on request.
// Built a second time with ROLE_DECISION: it first makes the two state queries
// that every start of Quillon.exe makes, and runs the dispatcher on a thread of
// its own while the main thread processes window messages, as Quillon's
// service role does. That is the least the service role can cost.
#include <windows.h>

#include "query_state.h"

namespace {
SERVICE_STATUS_HANDLE gHandle = nullptr;
SERVICE_STATUS gStatus{SERVICE_WIN32_OWN_PROCESS, SERVICE_START_PENDING, 0, NO_ERROR, 0, 0, 0};
HANDLE gStop = nullptr;

void WINAPI Handler(DWORD code) {
  if (code == SERVICE_CONTROL_STOP) ::SetEvent(gStop);
}

void WINAPI Main(DWORD, LPWSTR*) {
  gHandle = ::RegisterServiceCtrlHandlerW(L"", &Handler);
  gStatus.dwCurrentState = SERVICE_RUNNING;
  gStatus.dwControlsAccepted = SERVICE_ACCEPT_STOP;
  ::SetServiceStatus(gHandle, &gStatus);
  ::WaitForSingleObject(gStop, INFINITE);
  gStatus.dwCurrentState = SERVICE_STOPPED;
  gStatus.dwControlsAccepted = 0;
  ::SetServiceStatus(gHandle, &gStatus);
}

SERVICE_TABLE_ENTRYW gTable[] = {{const_cast<wchar_t*>(L""), &Main}, {nullptr, nullptr}};

#ifdef ROLE_DECISION
DWORD WINAPI Dispatcher(void*) { return ::StartServiceCtrlDispatcherW(gTable) ? 0 : 1; }
#endif
} // namespace

int wmain() {
  gStop = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
#ifdef ROLE_DECISION
  if (QueryState(SERVICE_NAME) == SERVICE_RUNNING || QueryState(SERVICE_NAME) != SERVICE_START_PENDING) return 1;
  HANDLE thread = ::CreateThread(nullptr, 0, &Dispatcher, nullptr, 0, nullptr);
  while (::MsgWaitForMultipleObjects(1, &thread, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0) {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
  }
  return 0;
#else
  return ::StartServiceCtrlDispatcherW(gTable) ? 0 : 1;
#endif
}
