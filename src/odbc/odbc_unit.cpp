/*
 * Opens the default ODBC environment and creates the SQL monitor when the unit starts; on shutdown
 * or a failed start it deletes both before unloading the ODBC library.
 */
#include "odbc/odbc_unit.h"

#include <memory>

#include "odbc/odbc_api.h"
#include "odbc/odbc_environment.h"
#include "odbc/sql_monitor.h"

namespace quillon {

namespace {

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
    // Published only after Open has succeeded; until then the local pointer frees the environment
    // if a call throws.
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
