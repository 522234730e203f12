#pragma once
// What the package's custom actions share: reading a property of the
// installation and writing a line to its log.
#include "core/WindowsInclude.h"

#include <msi.h>

#include "core/UString.h"

namespace quillon::setup {

// The property's value; empty when it is not set, cannot be read, or there is
// no installation (handle 0, as the tests call the actions).
[[nodiscard]] String Property(MSIHANDLE install, const wchar_t* name);
// A line in the installation's log; nothing without an installation.
void LogLine(MSIHANDLE install, const String& text);
void LogLine(MSIHANDLE install, const wchar_t* text);

} // namespace quillon::setup
