#pragma once
// Start-up and shut-down of the translation library, for the program's list
// of unit sections (after kCoreUnit).
#include "core/UnitSections.h"

namespace quillon {

// Start-up creates `Dictionaries`, then creates and enables `ResStringHook`
// (LoadResString redirected to LoadTranslatedResString). Shut-down clears the
// reference and destroys the list with every dictionary still registered in
// it, then destroys the hook, which restores LoadResString.
extern const UnitSection kTranslateUnit;

} // namespace quillon
