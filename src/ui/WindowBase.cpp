#include "ui/WindowBase.h"

#include "core/Component.h"
#include "core/Exceptions.h"
#include "core/MessageBoxes.h"
#include "ui/CommonControls.h"

namespace quillon {

namespace {
constexpr UINT_PTR kSubclassId = 0x51554C;
// Subclassed controls name their object in a window property (comctl32's
// GetWindowSubclass is not in every import library).
constexpr const wchar_t* kTargetProp = L"Quillon.Target";
} // namespace

TMessageTarget::~TMessageTarget() {
  if (HWND h = hwnd_.get()) {
    Detach();
    win::unique_hwnd(h).reset();
  }
}

TMessageTarget* TMessageTarget::FromHandle(HWND wnd) {
  if (!wnd) return nullptr;
  if (reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(wnd, GWLP_WNDPROC)) == &OwnWindowProc)
    return reinterpret_cast<TMessageTarget*>(::GetWindowLongPtrW(wnd, GWLP_USERDATA));
  return static_cast<TMessageTarget*>(::GetPropW(wnd, kTargetProp));
}

void TMessageTarget::RegisterOwnClass(const wchar_t* className, UINT style, HICON icon, HICON smallIcon) {
  HINSTANCE inst = ::GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  if (::GetClassInfoExW(inst, className, &wc)) return;
  wc = WNDCLASSEXW{};
  wc.cbSize = sizeof wc;
  wc.style = style;
  wc.lpfnWndProc = &OwnWindowProc;
  wc.hInstance = inst;
  wc.hIcon = icon;
  wc.hIconSm = smallIcon;
  wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = className;
  if (!::RegisterClassExW(&wc)) RaiseLastOSError();
}

void TMessageTarget::CreateOwnWindow(const wchar_t* className, DWORD exStyle, DWORD style, const String& text, int x,
                                     int y, int w, int h, HWND parent, HMENU menuOrId) {
  comctl::EnsureLoaded();
  RegisterOwnClass(className);
  // WM_NCCREATE attaches the window to this object (see OwnWindowProc).
  if (!::CreateWindowExW(exStyle, className, W(text), style, x, y, w, h, parent, menuOrId, ::GetModuleHandleW(nullptr),
                         this))
    RaiseLastOSError();
}

void TMessageTarget::CreateSubclassedWindow(const wchar_t* className, DWORD exStyle, DWORD style, const String& text,
                                            int x, int y, int w, int h, HWND parent, HMENU menuOrId) {
  comctl::EnsureLoaded();
  HWND wnd = ::CreateWindowExW(exStyle, className, W(text), style, x, y, w, h, parent, menuOrId,
                               ::GetModuleHandleW(nullptr), nullptr);
  if (!wnd) RaiseLastOSError();
  hwnd_.reset(wnd);
  subclassed_ = true;
  ::SetPropW(wnd, kTargetProp, this);
  comctl::SetWindowSubclass(wnd, &SubclassProc, kSubclassId, reinterpret_cast<DWORD_PTR>(this));
}

void TMessageTarget::DestroyHandle() { hwnd_.reset(); } // WM_NCDESTROY detaches

void TMessageTarget::Detach() {
  HWND h = hwnd_.release();
  if (!h) return;
  if (subclassed_) {
    comctl::RemoveWindowSubclass(h, &SubclassProc, kSubclassId);
    ::RemovePropW(h, kTargetProp);
  } else ::SetWindowLongPtrW(h, GWLP_USERDATA, 0);
  subclassed_ = false;
}

LRESULT TMessageTarget::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) { return DefaultHandler(msg, wp, lp); }

LRESULT TMessageTarget::DefaultHandler(UINT msg, WPARAM wp, LPARAM lp) {
  if (subclassed_) return comctl::DefSubclassProc(hwnd_.get(), msg, wp, lp);
  return ::DefWindowProcW(hwnd_.get(), msg, wp, lp);
}

LRESULT TMessageTarget::Dispatch(UINT msg, WPARAM wp, LPARAM lp) {
  LRESULT result = 0;
  try {
    result = HandleMessage(msg, wp, lp);
  } catch (...) {
    // Never let an exception unwind through the system's frames.
    HandleUiException(ExceptionSender());
  }
  if (msg == WM_NCDESTROY) Detach();
  return result;
}

LRESULT CALLBACK TMessageTarget::OwnWindowProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto* target = reinterpret_cast<TMessageTarget*>(::GetWindowLongPtrW(wnd, GWLP_USERDATA));
  if (!target && msg == WM_NCCREATE) {
    target = static_cast<TMessageTarget*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
    if (target) {
      ::SetWindowLongPtrW(wnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(target));
      target->hwnd_.reset(wnd);
      target->subclassed_ = false;
    }
  }
  if (!target) return ::DefWindowProcW(wnd, msg, wp, lp);
  return target->Dispatch(msg, wp, lp);
}

LRESULT CALLBACK TMessageTarget::SubclassProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR ref) {
  auto* target = reinterpret_cast<TMessageTarget*>(ref);
  if (!target || target->hwnd_.get() != wnd) return comctl::DefSubclassProc(wnd, msg, wp, lp);
  return target->Dispatch(msg, wp, lp);
}

void HandleUiException(TObject* sender) {
  // The application object binds its handler here while it exists.
  if (ApplicationHandleException) {
    ApplicationHandleException(sender);
    return;
  }
  try {
    throw;
  } catch (const Exception& e) {
    ShowMessageBox(nullptr, e.Message(), String(), MB_OK | MB_ICONSTOP);
  } catch (const std::exception& e) {
    ShowMessageBox(nullptr, FromUtf8(e.what()), String(), MB_OK | MB_ICONSTOP);
  } catch (...) {
  }
}

HICON LoadApplicationIcon(int size) {
  HINSTANCE exe = ::GetModuleHandleW(nullptr);
  HANDLE icon = ::LoadImageW(exe, MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, LR_SHARED);
  if (!icon) icon = ::LoadImageW(exe, L"MAINICON", IMAGE_ICON, size, size, LR_SHARED);
  if (!icon)
    icon = ::LoadImageW(nullptr, MAKEINTRESOURCEW(32512) /* the system application icon */, IMAGE_ICON, size, size,
                        LR_SHARED);
  if (!icon) icon = ::LoadIconW(nullptr, IDI_APPLICATION);
  return static_cast<HICON>(icon);
}

bool HighContrastOn() {
  HIGHCONTRASTW hc{};
  hc.cbSize = sizeof hc;
  return ::SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof hc, &hc, 0) && (hc.dwFlags & HCF_HIGHCONTRASTON);
}

int ScreenPixelsPerInch() {
  win::unique_screen_dc dc(::GetDC(nullptr));
  int ppi = dc ? ::GetDeviceCaps(dc.get(), LOGPIXELSY) : 96;
  return ppi > 0 ? ppi : 96;
}

namespace {
// Calls newer than the oldest system the program starts on: looked up, not imported.
template <class Fn>
Fn User32Entry(const char* name) {
  static HMODULE user32 = ::GetModuleHandleW(L"user32.dll");
  return user32 ? reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(user32, name))) : nullptr;
}
} // namespace

int WindowDpi(HWND wnd) {
  using Fn = UINT(WINAPI*)(HWND);
  static const Fn getDpiForWindow = User32Entry<Fn>("GetDpiForWindow");
  if (getDpiForWindow && wnd)
    if (UINT dpi = getDpiForWindow(wnd)) return int(dpi);
  return ScreenPixelsPerInch();
}

int SystemDpi() {
  using Fn = UINT(WINAPI*)();
  static const Fn getDpiForSystem = User32Entry<Fn>("GetDpiForSystem");
  if (getDpiForSystem)
    if (UINT dpi = getDpiForSystem()) return int(dpi);
  return ScreenPixelsPerInch();
}

int ScaleDpi(int v, int from, int to) {
  if (from == to || from <= 0) return v;
  return ::MulDiv(::MulDiv(v, 96, from), to, 96);
}

int SystemMetricForDpi(int index, int dpi) {
  using Fn = int(WINAPI*)(int, UINT);
  static const Fn forDpi = User32Entry<Fn>("GetSystemMetricsForDpi");
  if (forDpi) return forDpi(index, UINT(dpi));
  return ::MulDiv(::GetSystemMetrics(index), dpi, SystemDpi());
}

} // namespace quillon
