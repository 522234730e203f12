/*
 * Feeds the primary screen's size and the resolved INI path to the geometry functions that take
 * both.
 */
#include "foundation/FormGeometry.h"

#include "core/WindowsInclude.h"
#include "foundation/FileLocations.h"

namespace quillon {

TScreenSize PrimaryScreenSize() { return {::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)}; }

void SaveFormGeometry(TGeometryWindow& window, const String& name, const String& iniName) {
  // The fourth argument selects the overload with a screen size; with three, this function would
  // call itself.
  SaveFormGeometry(window, name, GetIniFileName(iniName), PrimaryScreenSize());
}

void LoadFormGeometry(TGeometryWindow& window, const String& name, const String& iniName) {
  LoadFormGeometry(window, name, GetIniFileName(iniName), PrimaryScreenSize());
}

} // namespace quillon
