#pragma once
// Start-up and shut-down of the translation library, for the program's list
// of unit sections (after kCoreUnit).
#include "core/UnitSections.h"

namespace quillon {

// Start-up creates `Dictionaries`, then routes LoadResString to
// LoadTranslatedResString (no code is patched). Shut-down clears the routing
// and destroys the list with every dictionary still registered in it.
extern const UnitSection kTranslateUnit;

} // namespace quillon
