#pragma once
// The common-controls library, bound on first use instead of at process
// start: loading it registers its window classes and brings up the display
// driver, a cost a service process that never shows a window should not pay
// (about 130 ms per start under wine).
#include "core/WindowsInclude.h"

#include <commctrl.h>

#include "core/WinHandles.h"

namespace quillon::comctl {

// Loads the library (once; the manifest selects version 6) and registers the
// standard and bar control classes. Raises EOSError when it cannot be loaded.
void EnsureLoaded();

// The library's subclassing calls, loading it when needed.
BOOL SetWindowSubclass(HWND wnd, SUBCLASSPROC proc, UINT_PTR id, DWORD_PTR ref);
BOOL RemoveWindowSubclass(HWND wnd, SUBCLASSPROC proc, UINT_PTR id);
LRESULT DefSubclassProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp);

// Icon resource `name` of `module` at `size` pixels, made from the image of
// that size or scaled down from a larger one (LoadIconWithScaleDown), so that
// it stays sharp at every scale; where the library has no such call, the
// system's own choice of image (LoadImage). Owned; empty when there is no
// such resource.
win::icon LoadIconAtSize(HINSTANCE module, LPCWSTR name, int size);

} // namespace quillon::comctl
