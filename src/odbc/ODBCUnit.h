#pragma once
// The data-access layer's start-up and shut-down section. Start-up loads the
// driver manager, creates the default environment "Default" and opens it, then
// creates the default SQL monitor; a failure propagates (after undoing what was
// done). Shut-down frees the default environment (disconnecting and detaching
// its connections), then the monitor, then unloads the driver manager.
// Runs before the translation library's section at start and after it at the end.
#include "core/UnitSections.h"

namespace quillon {

extern const UnitSection kODBCUnit;

} // namespace quillon
