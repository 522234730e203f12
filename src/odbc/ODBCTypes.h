#pragma once
// ODBC values as the portable headers of the data-access layer carry them, so
// that including them does not pull in the driver manager's headers.
#include <cstdint>

namespace quillon {

// An ODBC handle (environment, connection, statement or descriptor); null when empty.
using ODBCHandle = void*;

} // namespace quillon
