#pragma once
// The single-instance guard of the plain desktop run: a named mutex.
#include "core/UString.h"

namespace quillon::app {

// True when another desktop instance holds the named mutex (also when it was
// created by another start at the same moment, or can be neither opened nor
// created). The created mutex stays open for the process.
[[nodiscard]] bool InstanceAlreadyRunning(const String& name);

} // namespace quillon::app
