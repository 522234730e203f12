// The reference for the desktop start: one window, shown, and a message loop.
// Built a second time with ROLE_DECISION: it first makes the two state queries
// and takes the instance guard, as every desktop start of Quillon.exe does.
#include <windows.h>

#include "query_state.h"

static LRESULT CALLBACK WndProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_DESTROY) {
    ::PostQuitMessage(0);
    return 0;
  }
  return ::DefWindowProcW(h, m, w, l);
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
#ifdef ROLE_DECISION
  if (QueryState(L"Quillon") == SERVICE_RUNNING || QueryState(L"Quillon") == SERVICE_START_PENDING) return 1;
  HANDLE guard = ::OpenMutexW(MUTEX_ALL_ACCESS, FALSE, L"QuillonBenchMinimal");
  if (guard || !::CreateMutexW(nullptr, FALSE, L"QuillonBenchMinimal")) return 1;
#endif
  WNDCLASSW wc{};
  wc.lpfnWndProc = WndProc;
  wc.hInstance = instance;
  wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = L"MinimalForm";
  ::RegisterClassW(&wc);
  HWND h = ::CreateWindowExW(0, L"MinimalForm", L"Minimal", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 400, 300,
                             nullptr, nullptr, instance, nullptr);
  // The caption the benchmark waits for, set as Quillon sets its own.
  ::SetWindowTextW(h, L"Minimal  (v1)");
  ::ShowWindow(h, show);
  ::UpdateWindow(h);
  MSG msg;
  while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
  return 0;
}
