/*
 * Starts and ends the ODBC layer as one unit section, with FinalizeODBC doubling as the rollback
 * for a start that fails halfway.
 */
#include "odbc/ODBCUnit.h"

#include <memory>

#include "odbc/ODBCApi.h"
#include "odbc/ODBCEnvironment.h"
#include "odbc/SQLMonitor.h"

namespace quillon {

namespace {

// Unloading comes last because the environment's destructor still calls SQLFreeHandle through the
// table; deleting a null global does nothing.
void FinalizeODBC() {
  delete DefaultODBCEnvironment;
  DefaultODBCEnvironment = nullptr;
  delete DefaultSQLMonitor;
  DefaultSQLMonitor = nullptr;
  odbc::UnloadODBCLibrary();
}

void InitializeODBC() {
  try {
    auto environment = std::make_unique<TODBCEnvironment>(nullptr);
    environment->SetName(u"Default");
    environment->Open();
    // Published only once open: if Open throws, the unique_ptr frees the environment before the
    // handler unloads the library.
    DefaultODBCEnvironment = environment.release();
    DefaultSQLMonitor = new TSQLMonitor();
  } catch (...) {
    // The section counts as not run: leave nothing behind.
    FinalizeODBC();
    throw;
  }
}

} // namespace

const UnitSection kODBCUnit{"odbc", &InitializeODBC, &FinalizeODBC};

} // namespace quillon
