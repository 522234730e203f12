#pragma once
// The ODBC call table: the driver manager is loaded at run time, on first
// demand, and its 69 narrow-character entry points are bound by name. Nothing
// here links against the driver manager; every ODBC call of the layer goes
// through these function pointers.
//
// The entries carry the ODBC functions' own names. They live in namespace
// quillon::odbc so that they do not clash with the declarations of <sql.h>;
// inside that namespace `SQLAllocHandle(...)` calls the bound entry.
//
// There is no lock: the first load happens during start-up on the main thread,
// after that the table is only read.
#include <cstdint>
#include <vector>

#include "core/Platform.h"
#include "core/UString.h"

#ifdef _WIN32
// mingw's ODBC headers need the Windows types first.
#include "core/WindowsInclude.h"
#endif
// Keep the narrow names: with UNICODE set the headers would map them to the W forms.
#ifndef SQL_NOUNICODEMAP
#define SQL_NOUNICODEMAP
#endif
#include <sql.h>
#include <sqlext.h>

namespace quillon::odbc {

template <class F>
using Entry = F*;

#define QUILLON_ODBC_ENTRY(name) extern Entry<decltype(::name)> name;
#include "odbc/ODBCEntries.h"
#undef QUILLON_ODBC_ENTRY

// Number of entries in the table (the lines of ODBCEntries.h).
constexpr int kODBCEntryCount = 69;

// ODBC hands back ANSI text: the bytes up to the first NUL inside the buffer,
// decoded through the ANSI code page.
String AnsiBufferText(const SQLCHAR* buffer, size_t size);

// True exactly for SQL_SUCCESS (0) and SQL_SUCCESS_WITH_INFO (1).
inline bool SQLSucceeded(int16_t retCode) { return (uint16_t(retCode) & 0xFFFE) == 0; }

// Loads and binds the driver manager unless it is loaded; true when it is.
// A failed load is retried on every call. Raises what LoadODBCLibrary raises.
bool IsODBCLoaded();
// IsODBCLoaded, or EDatabaseError "ODBC library <name> not found in the path".
void CheckODBCLoaded();
// Loads the driver manager and binds all entries in order. A library that
// cannot be loaded leaves everything unloaded without raising. A missing
// entry point raises EOSError (from GetODBCProc); the library is then
// unloaded again and every entry emptied, so no half-bound table can be used
// and the next request starts over.
void LoadODBCLibrary();
// The exported symbol `name` of the loaded library; raises EOSError with the
// system's code (127, "procedure not found") when it is absent. Never null.
void* GetODBCProc(const char* name);
// Frees the library if it is loaded and empties every entry (they would
// otherwise point into unloaded code); a later IsODBCLoaded loads again.
void UnloadODBCLibrary();

// The loaded library's handle (null when not loaded).
platform::LibraryHandle ODBCLibraryHandle();
// How many table entries are bound right now.
int BoundODBCEntryCount();
// The table in binding order: each entry's exported name and the address it
// holds right now (null when empty).
struct ODBCEntryInfo {
  const char* Name;
  void* Address;
};
std::vector<ODBCEntryInfo> ODBCEntries();

// The name the driver manager is loaded by: "odbc32.dll" from the system
// folder on Windows, unixODBC's "libodbc.so.2" elsewhere.
const String& ODBCLibraryName();
// For tests only: loads the driver manager from `name` instead (a path to a
// stand-in library; `systemOnly` false lets Windows load it outside the system
// folder). An empty name restores the default. Takes effect at the next load.
void SetODBCLibraryName(const String& name, bool systemOnly);

} // namespace quillon::odbc
