/* The service-manager calls of the package's wait for a service marked for
   deletion, in rounds, with nothing of Quillon in the program: a service is
   created and deleted while a handle keeps it, a thread closes that handle two
   seconds later, and meanwhile the main thread polls the entry every 250 ms
   (open it, a change that changes nothing, close it) until it is gone.
     probe NAME SECONDS
   Prints the rounds done and ends with 0 once SECONDS have passed. */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

static SC_HANDLE holder;

static DWORD WINAPI CloseLater(void* unused) {
  (void)unused;
  Sleep(2000);
  CloseServiceHandle(holder);
  holder = NULL;
  return 0;
}

/* False once the entry has gone. */
static BOOL StillThere(SC_HANDLE manager, const wchar_t* name) {
  SC_HANDLE s = OpenServiceW(manager, name, SERVICE_CHANGE_CONFIG);
  if (!s) return GetLastError() == ERROR_SERVICE_MARKED_FOR_DELETE;
  ChangeServiceConfigW(s, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, NULL, NULL, NULL, NULL, NULL, NULL,
                       NULL);
  CloseServiceHandle(s);
  return TRUE;
}

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return 2;
  const wchar_t* name = argv[1];
  const ULONGLONG end = GetTickCount64() + (ULONGLONG)_wtoi(argv[2]) * 1000;
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(NULL, self, MAX_PATH);
  unsigned long rounds = 0;
  while (GetTickCount64() < end) {
    SC_HANDLE manager = OpenSCManagerW(NULL, NULL, SC_MANAGER_ALL_ACCESS);
    if (!manager) return 3;
    holder = CreateServiceW(manager, name, name, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                            SERVICE_ERROR_NORMAL, self, NULL, NULL, NULL, NULL, NULL);
    if (!holder) {
      printf("cannot create the service: %lu\n", GetLastError());
      return 4;
    }
    SC_HANDLE deleting = OpenServiceW(manager, name, DELETE);
    if (deleting) {
      DeleteService(deleting);
      CloseServiceHandle(deleting);
    }
    HANDLE closer = CreateThread(NULL, 0, CloseLater, NULL, 0, NULL);
    const ULONGLONG bound = GetTickCount64() + 10000;
    while (StillThere(manager, name) && GetTickCount64() < bound) Sleep(250);
    if (closer) {
      WaitForSingleObject(closer, INFINITE);
      CloseHandle(closer);
    }
    if (holder) CloseServiceHandle(holder);
    holder = NULL;
    CloseServiceHandle(manager);
    ++rounds;
  }
  printf("%lu rounds\n", rounds);
  return 0;
}
