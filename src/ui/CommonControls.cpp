#include "ui/CommonControls.h"

#include "core/Exceptions.h"

namespace quillon::comctl {

namespace {
using InitFn = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
using SetFn = BOOL(WINAPI*)(HWND, SUBCLASSPROC, UINT_PTR, DWORD_PTR);
using RemoveFn = BOOL(WINAPI*)(HWND, SUBCLASSPROC, UINT_PTR);
using DefFn = LRESULT(WINAPI*)(HWND, UINT, WPARAM, LPARAM);
using ScaleDownFn = HRESULT(WINAPI*)(HINSTANCE, PCWSTR, int, int, HICON*);

struct Library {
  HMODULE module = nullptr;
  DWORD error = 0;
  SetFn set = nullptr;
  RemoveFn remove = nullptr;
  DefFn def = nullptr;
  ScaleDownFn scaleDown = nullptr; // Vista and later
};

// By name, or by the ordinal older versions export it under.
FARPROC Resolve(HMODULE m, const char* name, WORD ordinal) {
  FARPROC p = ::GetProcAddress(m, name);
  return p ? p : ::GetProcAddress(m, MAKEINTRESOURCEA(ordinal));
}

template <class Fn>
Fn As(FARPROC p) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(p));
}

const Library& Get() {
  static const Library lib = [] {
    Library l;
    l.module = ::LoadLibraryW(L"comctl32.dll");
    if (!l.module) {
      l.error = ::GetLastError();
      return l;
    }
    if (auto init = As<InitFn>(::GetProcAddress(l.module, "InitCommonControlsEx"))) {
      INITCOMMONCONTROLSEX icc{sizeof icc, ICC_STANDARD_CLASSES | ICC_BAR_CLASSES};
      init(&icc);
    }
    l.set = As<SetFn>(Resolve(l.module, "SetWindowSubclass", 410));
    l.remove = As<RemoveFn>(Resolve(l.module, "RemoveWindowSubclass", 412));
    l.def = As<DefFn>(Resolve(l.module, "DefSubclassProc", 413));
    l.scaleDown = As<ScaleDownFn>(::GetProcAddress(l.module, "LoadIconWithScaleDown"));
    if (!l.set || !l.remove || !l.def) l.error = ERROR_PROC_NOT_FOUND;
    return l;
  }();
  return lib;
}
} // namespace

void EnsureLoaded() {
  if (DWORD e = Get().error) RaiseOSError(e);
}

BOOL SetWindowSubclass(HWND wnd, SUBCLASSPROC proc, UINT_PTR id, DWORD_PTR ref) {
  EnsureLoaded();
  return Get().set(wnd, proc, id, ref);
}

BOOL RemoveWindowSubclass(HWND wnd, SUBCLASSPROC proc, UINT_PTR id) {
  // Only ever called for a window that was subclassed, so the library is there.
  return Get().remove ? Get().remove(wnd, proc, id) : FALSE;
}

LRESULT DefSubclassProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
  return Get().def ? Get().def(wnd, msg, wp, lp) : ::DefWindowProcW(wnd, msg, wp, lp);
}

win::icon LoadIconAtSize(HINSTANCE module, LPCWSTR name, int size) {
  HICON icon = nullptr;
  if (Get().scaleDown && SUCCEEDED(Get().scaleDown(module, name, size, size, &icon)) && icon)
    return win::icon::owned(icon);
  return win::icon::owned(static_cast<HICON>(::LoadImageW(module, name, IMAGE_ICON, size, size, 0)));
}

} // namespace quillon::comctl
