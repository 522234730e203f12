// The state query that Quillon's role decision makes twice: a fresh open of
// the service control manager and of the service, full access, each time.
#pragma once
#include <windows.h>

inline DWORD QueryState(const wchar_t* name) {
  DWORD state = 0;
  if (SC_HANDLE m = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS)) {
    if (SC_HANDLE s = ::OpenServiceW(m, name, SERVICE_ALL_ACCESS)) {
      SERVICE_STATUS st{};
      if (::QueryServiceStatus(s, &st)) state = st.dwCurrentState;
      ::CloseServiceHandle(s);
    }
    ::CloseServiceHandle(m);
  }
  return state;
}
