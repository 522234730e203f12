#pragma once
// Where the driver manager comes from on this platform and how it is loaded
// (ODBCLibrary_win32.cpp or ODBCLibrary_posix.cpp, chosen by CMake).
#include "core/Platform.h"
#include "core/UString.h"

namespace quillon::odbc::detail {

String DefaultODBCLibraryName();
// Whether the default library is taken from the system folder alone.
bool DefaultODBCSystemOnly();
// Loads the driver manager; null when it cannot be loaded (the system error
// code is then set).
platform::LibraryHandle LoadDriverManager(const String& name, bool systemOnly);

} // namespace quillon::odbc::detail
