// A second reference for the desktop start: the minimal program with the role
// decision that also shows the controls Quillon's window shows, made with
// plain Win32 calls: the version-6 common controls (manifest), the program's
// icon on the window class, a Tahoma font, a status bar with one part, two
// panels and three owner-drawn buttons with 16-pixel glyphs. The difference
// to it is what Quillon's own code costs; the difference between it and the
// plain minimal program is what those controls cost under this system.
#include <windows.h>
// after windows.h, which it needs
#include <commctrl.h>

#include "query_state.h"

namespace {
HFONT gFont = nullptr;

LRESULT CALLBACK FormProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_DESTROY) {
    ::PostQuitMessage(0);
    return 0;
  }
  return ::DefWindowProcW(h, m, w, l);
}

LRESULT CALLBACK PanelProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_DRAWITEM) {
    auto* di = reinterpret_cast<DRAWITEMSTRUCT*>(l);
    ::DrawFrameControl(di->hDC, &di->rcItem, DFC_BUTTON, DFCS_BUTTONPUSH);
    if (auto glyph = static_cast<HICON>(::GetPropW(di->hwndItem, L"Glyph")))
      ::DrawIconEx(di->hDC, di->rcItem.left + 6, di->rcItem.top + 4, glyph, 16, 16, 0, nullptr, DI_NORMAL);
    wchar_t text[64];
    ::GetWindowTextW(di->hwndItem, text, 64);
    ::SetBkMode(di->hDC, TRANSPARENT);
    ::DrawTextW(di->hDC, text, -1, &di->rcItem, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    return TRUE;
  }
  return ::DefWindowProcW(h, m, w, l);
}

void Register(HINSTANCE instance, const wchar_t* name, WNDPROC proc, HICON icon, HICON small) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = proc;
  wc.hInstance = instance;
  wc.hIcon = icon;
  wc.hIconSm = small;
  wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = name;
  ::RegisterClassExW(&wc);
}

HWND Child(const wchar_t* cls, const wchar_t* text, DWORD style, DWORD exStyle, int x, int y, int w, int h, HWND parent,
           int id) {
  HWND c = ::CreateWindowExW(exStyle, cls, text, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | style, x, y, w, h, parent,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
  ::SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(gFont), FALSE);
  return c;
}

HICON Icon(HINSTANCE instance, int id, int size) {
  return static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(id), IMAGE_ICON, size, size, LR_SHARED));
}
} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
  if (QueryState(L"Quillon") == SERVICE_RUNNING || QueryState(L"Quillon") == SERVICE_START_PENDING) return 1;
  HANDLE guard = ::OpenMutexW(MUTEX_ALL_ACCESS, FALSE, L"QuillonBenchMinimal");
  if (guard || !::CreateMutexW(nullptr, FALSE, L"QuillonBenchMinimal")) return 1;

  // Loaded by name after the decision, as Quillon does.
  if (HMODULE comctl = ::LoadLibraryW(L"comctl32.dll")) {
    using InitFn = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
    auto init = reinterpret_cast<InitFn>(reinterpret_cast<void*>(::GetProcAddress(comctl, "InitCommonControlsEx")));
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_STANDARD_CLASSES | ICC_BAR_CLASSES};
    if (init) init(&icc);
  }
  HICON glyphs[3] = {Icon(instance, 2, 16), Icon(instance, 3, 16), Icon(instance, 4, 16)};
  gFont =
      ::CreateFontW(-::MulDiv(8, 96, 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                    CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"Tahoma");
  Register(instance, L"MinimalForm", FormProc, Icon(instance, 1, ::GetSystemMetrics(SM_CXICON)),
           Icon(instance, 1, ::GetSystemMetrics(SM_CXSMICON)));
  Register(instance, L"MinimalPanel", PanelProc, nullptr, nullptr);
  const DWORD style = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
  RECT r{0, 0, 514, 224};
  ::AdjustWindowRectEx(&r, style, FALSE, WS_EX_CONTROLPARENT);
  HWND form = ::CreateWindowExW(WS_EX_CONTROLPARENT, L"MinimalForm", L"Minimal", style, CW_USEDEFAULT, CW_USEDEFAULT,
                                r.right - r.left, r.bottom - r.top, nullptr, nullptr, instance, nullptr);
  HWND bar = Child(STATUSCLASSNAMEW, L"", 0, 0, 0, 205, 514, 19, form, 100);
  int edges[] = {50};
  ::SendMessageW(bar, SB_SETPARTS, 1, reinterpret_cast<LPARAM>(edges));
  ::SendMessageW(bar, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(L"v1"));
  Child(L"MinimalPanel", L"", WS_CLIPCHILDREN, WS_EX_CONTROLPARENT, 0, 0, 514, 10, form, 101);
  HWND bottom = Child(L"MinimalPanel", L"", WS_CLIPCHILDREN, WS_EX_CONTROLPARENT, 0, 153, 514, 52, form, 102);
  const wchar_t* captions[] = {L"Apply", L"OK", L"Exit"};
  const int lefts[] = {409, 314, 218};
  for (int i = 0; i < 3; ++i) {
    HWND b = Child(L"BUTTON", captions[i], BS_OWNERDRAW | WS_TABSTOP, 0, lefts[i], 17, 90, 25, bottom, 103 + i);
    ::SetPropW(b, L"Glyph", glyphs[i]);
  }
  // The caption the benchmark waits for, set as Quillon sets its own.
  ::SetWindowTextW(form, L"Minimal  (v1)");
  ::ShowWindow(form, show);
  ::UpdateWindow(form);
  MSG msg;
  while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (::IsDialogMessageW(form, &msg)) continue;
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
  return 0;
}
