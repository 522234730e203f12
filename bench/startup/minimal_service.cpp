// The reference for the service start: reports running at once, stops on request.
#include <windows.h>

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
} // namespace

int wmain() {
  gStop = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SERVICE_TABLE_ENTRYW table[] = {{const_cast<wchar_t*>(L""), &Main}, {nullptr, nullptr}};
  return ::StartServiceCtrlDispatcherW(table) ? 0 : 1;
}
