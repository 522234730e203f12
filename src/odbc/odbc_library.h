#pragma once
// Where the driver manager comes from on this platform (odbc_library_win32.cpp
// or odbc_library_posix.cpp, chosen by CMake).
#include "core/ustring.h"

namespace quillon::odbc::detail {

String DefaultODBCLibraryName();
// Whether the default library is taken from the system folder alone.
bool DefaultODBCSystemOnly();

} // namespace quillon::odbc::detail
