#pragma once
// The window base of the UI layer. Windows of our own classes keep their
// object in GWLP_USERDATA; standard controls (buttons, status bars) are
// subclassed with the object as reference data. Either way every message goes
// to the object's virtual HandleMessage, and an exception thrown there goes to
// the application's exception handler instead of unwinding through Win32.
#include "core/Reflection.h"
#include "core/WinHandles.h"

namespace quillon {

class TMessageTarget {
public:
  TMessageTarget() = default;
  TMessageTarget(const TMessageTarget&) = delete;
  TMessageTarget& operator=(const TMessageTarget&) = delete;
  // Destroys a window still alive without calling back into this object.
  virtual ~TMessageTarget();

  HWND Handle() const { return hwnd_.get(); }
  bool HandleAllocated() const { return bool(hwnd_); }

  // The object whose window this is (none when it has gone).
  static TMessageTarget* FromHandle(HWND wnd);

protected:
  // A window of a class registered here (`className` once per process) with
  // this object attached before WM_NCCREATE.
  void CreateOwnWindow(const wchar_t* className, DWORD exStyle, DWORD style, const String& text, int x, int y, int w,
                       int h, HWND parent, HMENU menuOrId);
  // A window of a system class, subclassed so that its messages come here.
  void CreateSubclassedWindow(const wchar_t* className, DWORD exStyle, DWORD style, const String& text, int x, int y,
                              int w, int h, HWND parent, HMENU menuOrId);
  // Destroys the window now (derived destructors call this, so that
  // WM_DESTROY still reaches their handlers).
  void DestroyHandle();

  virtual LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp);
  // What the window would do without us: DefWindowProc or the control's own procedure.
  LRESULT DefaultHandler(UINT msg, WPARAM wp, LPARAM lp);
  // The sender given to the exception handler.
  virtual TObject* ExceptionSender() { return nullptr; }

  // Registers a window class of ours once (background: button face), with
  // the icons its windows show in the caption and the task switcher.
  static void RegisterOwnClass(const wchar_t* className, UINT style = CS_DBLCLKS, HICON icon = nullptr,
                               HICON smallIcon = nullptr);

private:
  static LRESULT CALLBACK OwnWindowProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp);
  static LRESULT CALLBACK SubclassProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR id, DWORD_PTR ref);
  LRESULT Dispatch(UINT msg, WPARAM wp, LPARAM lp);
  void Detach();

  win::unique_hwnd hwnd_;
  bool subclassed_ = false;
};

// Sends the exception being handled to the application's exception handler
// (a message box when there is no application object). Call inside a catch.
void HandleUiException(TObject* sender);

// The process's icon: resource 1 or "MAINICON" of the executable, else the
// system's application icon; `size` in pixels. Shared: never destroy it.
HICON LoadApplicationIcon(int size);

// The user's high-contrast setting is on: draw in the system's colours only,
// without visual styles.
bool HighContrastOn();

// Pixels per inch of the screen (96 at 100 %).
int ScreenPixelsPerInch();

// The dpi a window is shown at: its own (its monitor's, in a per-monitor
// aware program) where the system tells it (GetDpiForWindow, Windows 10 1607
// and later), the screen's otherwise.
int WindowDpi(HWND wnd);
// The dpi a window is laid out at before it exists: the system's
// (GetDpiForSystem where present), the screen's otherwise.
int SystemDpi();
// `v` pixels at dpi `from` as pixels at dpi `to`, by way of its value at
// 96 dpi: a layout scaled to and fro lands where one made at `to` starts
// (exactly, for dpis of 96 and above), instead of drifting by a rounding
// each time.
int ScaleDpi(int v, int from, int to);
// System metric `index` at `dpi` (GetSystemMetricsForDpi where present,
// otherwise the system's value scaled from its own dpi).
int SystemMetricForDpi(int index, int dpi);

} // namespace quillon
