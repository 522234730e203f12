#include "foundation/FormGeometry.h"

#include <algorithm>

#include "core/WindowsInclude.h"
#include "foundation/FileLocations.h"

namespace quillon {

TScreenSize PrimaryScreenSize() { return {::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)}; }

void SaveFormGeometry(TGeometryWindow& window, const String& name, const String& iniName) {
  // The fourth argument selects the overload with a screen size; with three, this function would
  // call itself.
  SaveFormGeometry(window, name, GetIniFileName(iniName), PrimaryScreenSize());
}

namespace {

// A stored rectangle from a monitor that has gone since (a laptop off its
// dock, a remote session) would open the window where nobody can reach it:
// one that meets no monitor moves into the work area of the nearest, keeping
// its size where that fits. (SetWindowPlacement does the like for a window
// completely off the screen; SetWindowPos, which the bounds go through, does not.)
void KeepOnAMonitor(TGeometryWindow& window) {
  int parentWidth = 0, parentHeight = 0;
  if (window.GetParentSize(parentWidth, parentHeight)) return; // inside its parent, not on a monitor
  int left = window.GetLeft(), top = window.GetTop(), width = window.GetWidth(), height = window.GetHeight();
  const RECT r{left, top, left + width, top + height};
  if (::MonitorFromRect(&r, MONITOR_DEFAULTTONULL)) return;
  MONITORINFO mi{};
  mi.cbSize = sizeof mi;
  if (!::GetMonitorInfoW(::MonitorFromRect(&r, MONITOR_DEFAULTTONEAREST), &mi)) return;
  const RECT& area = mi.rcWork;
  width = std::min(width, int(area.right - area.left));
  height = std::min(height, int(area.bottom - area.top));
  left = std::clamp(left, int(area.left), int(area.right) - width);
  top = std::clamp(top, int(area.top), int(area.bottom) - height);
  window.SetBounds(left, top, width, height);
}

} // namespace

void LoadFormGeometry(TGeometryWindow& window, const String& name, const String& iniName) {
  LoadFormGeometry(window, name, GetIniFileName(iniName), PrimaryScreenSize());
  KeepOnAMonitor(window);
}

} // namespace quillon
