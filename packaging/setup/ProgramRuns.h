#pragma once
// Runs of the installed Quillon.exe that would keep its file open while the
// package replaces or removes it.
#include "core/WindowsInclude.h"

#include <msi.h>

#include "core/UString.h"

namespace quillon::setup {

// How long the package waits, in all, for the runs it ends to go.
constexpr DWORD kEndRunsWaitMs = 10000;

struct EndedRuns {
  unsigned ended = 0; // runs that were ended and are gone
  unsigned left = 0;  // runs that could not be ended, or were still there after the bound
};

// Ends every process whose image is `folder` (ending in a backslash) +
// "Quillon.exe", in every session, except the service's own process (the
// service is stopped by Windows Installer), and waits for them within
// `waitMs`. Each run is named in the installation's log.
EndedRuns EndProgramRunsIn(MSIHANDLE install, const String& folder, DWORD waitMs = kEndRunsWaitMs);

// The deferred action: CustomActionData is the installation folder. Always
// ERROR_SUCCESS: a run that stays only delays the file's replacement to the
// next restart, which Windows Installer reports itself.
UINT EndProgramRuns(MSIHANDLE install);

} // namespace quillon::setup
