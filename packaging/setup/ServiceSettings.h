#pragma once
// The service's description and recovery, set by the package once Windows
// Installer has installed the service.
#include "core/WindowsInclude.h"

#include <msi.h>

namespace quillon::setup {

// Sets the description and the recovery of the service "Quillon" through the
// same call as Quillon.exe /INSTALL, reads them back where the service manager
// answers and writes both to the installation's log. Always ERROR_SUCCESS: as
// for /INSTALL, a service without them still runs.
UINT ConfigureService(MSIHANDLE install);

} // namespace quillon::setup
