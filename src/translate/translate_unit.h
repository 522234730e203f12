#pragma once
// Start-up and shut-down of the translation library, for the program's list
// of unit sections (after kCoreUnit).
#include "core/units.h"

namespace quillon {

// Start-up creates `Dictionaries`; shut-down clears the reference and then
// destroys the list with every dictionary still registered in it.
extern const UnitSection kTranslateUnit;

} // namespace quillon
