#include "odbc/odbc_library.h"

namespace quillon::odbc::detail {

// unixODBC's driver manager, by its versioned name so that the development
// package's unversioned link is not needed.
String DefaultODBCLibraryName() { return u"libodbc.so.2"; }

bool DefaultODBCSystemOnly() { return true; }

} // namespace quillon::odbc::detail
