#include "odbc/ODBCLibrary.h"

#include <dlfcn.h>

namespace quillon::odbc::detail {

// unixODBC's driver manager, by its versioned name so that the development
// package's unversioned link is not needed.
String DefaultODBCLibraryName() { return u"libodbc.so.2"; }

bool DefaultODBCSystemOnly() { return true; }

platform::LibraryHandle LoadDriverManager(const String& name, bool systemOnly) {
  platform::LibraryHandle handle = platform::LoadSharedLibrary(name, systemOnly);
  if (handle) {
    // unixODBC keeps process-wide state (configuration cache, driver list) that
    // it never frees; unmapping it would leak that state on every unload and
    // build it again at the next load. Our handle is still released on
    // unload; only the code stays mapped.
    const std::string path = ToUtf8(name);
    if (void* pin = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE)) ::dlclose(pin);
  }
  return handle;
}

} // namespace quillon::odbc::detail
