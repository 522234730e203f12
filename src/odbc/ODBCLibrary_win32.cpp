#include "odbc/ODBCLibrary.h"

namespace quillon::odbc::detail {

String DefaultODBCLibraryName() { return u"odbc32.dll"; }

// The driver manager is a system library: a copy planted in the current
// folder or on the PATH must never be picked up instead.
bool DefaultODBCSystemOnly() { return true; }

platform::LibraryHandle LoadDriverManager(const String& name, bool systemOnly) {
  return platform::LoadSharedLibrary(name, systemOnly);
}

} // namespace quillon::odbc::detail
