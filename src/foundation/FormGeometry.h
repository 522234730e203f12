#pragma once
// A window's size, position and state kept between runs in the INI file,
// section "FORM_" + the window's name.
#include "core/UString.h"

namespace quillon {

enum class TWindowState { wsNormal, wsMinimized, wsMaximized };

// What the geometry store needs of a window. Left and Top are screen
// coordinates, or relative to the parent for a window that has one.
class TGeometryWindow {
public:
  virtual ~TGeometryWindow() = default;
  virtual TWindowState GetWindowState() const = 0;
  virtual void SetWindowState(TWindowState state) = 0;
  virtual int GetLeft() const = 0;
  virtual int GetTop() const = 0;
  virtual int GetWidth() const = 0;
  virtual int GetHeight() const = 0;
  virtual void SetLeft(int v) = 0;
  virtual void SetTop(int v) = 0;
  virtual void SetWidth(int v) = 0;
  virtual void SetHeight(int v) = 0;
  // All four at once; a window that can move and size itself in one step
  // does so (each step of a real window is a round trip to the display).
  virtual void SetBounds(int left, int top, int width, int height) {
    SetTop(top);
    SetLeft(left);
    SetWidth(width);
    SetHeight(height);
  }
  // False for a top-level window; otherwise the parent's outer size.
  virtual bool GetParentSize(int& width, int& height) const = 0;
};

struct TScreenSize {
  int Width = 0;
  int Height = 0;
};

// Writes ScrWidth, ScrHeight (from `screen`), WindowState (1 normal,
// 2 minimised, 3 maximised), Width, Height, Left, Top and rewrites the whole
// INI file `iniFile`. File errors (EFOpenError, EFCreateError) reach the caller.
void SaveFormGeometry(TGeometryWindow& window, const String& name, const String& iniFile, TScreenSize screen);

// Restores what SaveFormGeometry stored, when the stored screen width or
// height matches `screen`; bounds only when not maximised, as stored (missing
// or unreadable entries give 0). With no (or an empty) section the window is
// centred in its parent or the screen. A read error (EFOpenError) reaches the
// caller; nothing is written.
void LoadFormGeometry(TGeometryWindow& window, const String& name, const String& iniFile, TScreenSize screen);

#ifdef _WIN32
// The primary screen's size in pixels (not the work area, not the virtual desktop).
TScreenSize PrimaryScreenSize();

// The above on the primary screen, in the INI file named by GetIniFileName(iniName).
// Loading then moves a top-level window whose rectangle meets no monitor
// into the nearest monitor's work area, keeping its size where it fits.
void SaveFormGeometry(TGeometryWindow& window, const String& name, const String& iniName);
void LoadFormGeometry(TGeometryWindow& window, const String& name, const String& iniName);
#endif

} // namespace quillon
