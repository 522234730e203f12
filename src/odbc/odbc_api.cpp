/*
 * Binds the ODBC driver manager at run time through a table of function pointers, so the program
 * can start without the library. A request for the library goes from CheckODBCLoaded through
 * IsODBCLoaded to LoadODBCLibrary, which loads it and lets ForEachEntry fill each pointer by name.
 * Binding is all or nothing: one missing name empties the table and releases the library. The
 * handle, the chosen name and the table are plain globals used without a lock here, so loading and
 * unloading must not overlap with other use of them.
 */
#include "odbc/odbc_api.h"

#include <cstdint>
#include <type_traits>

#include "core/exceptions.h"
#include "odbc/odbc_library.h"

namespace quillon::odbc {

// Each pointer carries the name of the ODBC function it stands for and takes its signature from
// the ODBC header; decltype does not evaluate the function, so nothing here has to be linked
// against the driver manager. The pointers are null until a load succeeds and again after an
// unload, and must not be called then. A new function needs a definition here and a visit in
// ForEachEntry, or it is never bound.
Entry<decltype(::SQLAllocConnect)> SQLAllocConnect = nullptr;
Entry<decltype(::SQLAllocEnv)> SQLAllocEnv = nullptr;
Entry<decltype(::SQLAllocHandle)> SQLAllocHandle = nullptr;
Entry<decltype(::SQLAllocStmt)> SQLAllocStmt = nullptr;
Entry<decltype(::SQLBindCol)> SQLBindCol = nullptr;
Entry<decltype(::SQLBindParam)> SQLBindParam = nullptr;
Entry<decltype(::SQLCancel)> SQLCancel = nullptr;
Entry<decltype(::SQLCloseCursor)> SQLCloseCursor = nullptr;
Entry<decltype(::SQLColAttribute)> SQLColAttribute = nullptr;
Entry<decltype(::SQLColumns)> SQLColumns = nullptr;
Entry<decltype(::SQLConnect)> SQLConnect = nullptr;
Entry<decltype(::SQLCopyDesc)> SQLCopyDesc = nullptr;
Entry<decltype(::SQLDataSources)> SQLDataSources = nullptr;
Entry<decltype(::SQLDescribeCol)> SQLDescribeCol = nullptr;
Entry<decltype(::SQLDisconnect)> SQLDisconnect = nullptr;
Entry<decltype(::SQLEndTran)> SQLEndTran = nullptr;
Entry<decltype(::SQLError)> SQLError = nullptr;
Entry<decltype(::SQLExecDirect)> SQLExecDirect = nullptr;
Entry<decltype(::SQLExecute)> SQLExecute = nullptr;
Entry<decltype(::SQLFetch)> SQLFetch = nullptr;
Entry<decltype(::SQLMoreResults)> SQLMoreResults = nullptr;
Entry<decltype(::SQLFetchScroll)> SQLFetchScroll = nullptr;
Entry<decltype(::SQLFreeConnect)> SQLFreeConnect = nullptr;
Entry<decltype(::SQLFreeEnv)> SQLFreeEnv = nullptr;
Entry<decltype(::SQLFreeHandle)> SQLFreeHandle = nullptr;
Entry<decltype(::SQLFreeStmt)> SQLFreeStmt = nullptr;
Entry<decltype(::SQLGetConnectAttr)> SQLGetConnectAttr = nullptr;
Entry<decltype(::SQLGetConnectOption)> SQLGetConnectOption = nullptr;
Entry<decltype(::SQLGetCursorName)> SQLGetCursorName = nullptr;
Entry<decltype(::SQLGetData)> SQLGetData = nullptr;
Entry<decltype(::SQLGetDescField)> SQLGetDescField = nullptr;
Entry<decltype(::SQLGetDescRec)> SQLGetDescRec = nullptr;
Entry<decltype(::SQLGetDiagField)> SQLGetDiagField = nullptr;
Entry<decltype(::SQLGetDiagRec)> SQLGetDiagRec = nullptr;
Entry<decltype(::SQLGetEnvAttr)> SQLGetEnvAttr = nullptr;
Entry<decltype(::SQLGetFunctions)> SQLGetFunctions = nullptr;
Entry<decltype(::SQLGetInfo)> SQLGetInfo = nullptr;
Entry<decltype(::SQLGetStmtAttr)> SQLGetStmtAttr = nullptr;
Entry<decltype(::SQLGetStmtOption)> SQLGetStmtOption = nullptr;
Entry<decltype(::SQLGetTypeInfo)> SQLGetTypeInfo = nullptr;
Entry<decltype(::SQLNumResultCols)> SQLNumResultCols = nullptr;
Entry<decltype(::SQLParamData)> SQLParamData = nullptr;
Entry<decltype(::SQLPrepare)> SQLPrepare = nullptr;
Entry<decltype(::SQLPutData)> SQLPutData = nullptr;
Entry<decltype(::SQLRowCount)> SQLRowCount = nullptr;
Entry<decltype(::SQLSetConnectAttr)> SQLSetConnectAttr = nullptr;
Entry<decltype(::SQLSetConnectOption)> SQLSetConnectOption = nullptr;
Entry<decltype(::SQLSetCursorName)> SQLSetCursorName = nullptr;
Entry<decltype(::SQLSetDescField)> SQLSetDescField = nullptr;
Entry<decltype(::SQLSetDescRec)> SQLSetDescRec = nullptr;
Entry<decltype(::SQLSetEnvAttr)> SQLSetEnvAttr = nullptr;
Entry<decltype(::SQLSetParam)> SQLSetParam = nullptr;
Entry<decltype(::SQLSetStmtAttr)> SQLSetStmtAttr = nullptr;
Entry<decltype(::SQLSetStmtOption)> SQLSetStmtOption = nullptr;
Entry<decltype(::SQLSpecialColumns)> SQLSpecialColumns = nullptr;
Entry<decltype(::SQLStatistics)> SQLStatistics = nullptr;
Entry<decltype(::SQLPrimaryKeys)> SQLPrimaryKeys = nullptr;
Entry<decltype(::SQLForeignKeys)> SQLForeignKeys = nullptr;
Entry<decltype(::SQLTablePrivileges)> SQLTablePrivileges = nullptr;
Entry<decltype(::SQLColumnPrivileges)> SQLColumnPrivileges = nullptr;
Entry<decltype(::SQLNumParams)> SQLNumParams = nullptr;
Entry<decltype(::SQLTables)> SQLTables = nullptr;
Entry<decltype(::SQLTransact)> SQLTransact = nullptr;
Entry<decltype(::SQLDrivers)> SQLDrivers = nullptr;
Entry<decltype(::SQLProcedures)> SQLProcedures = nullptr;
Entry<decltype(::SQLProcedureColumns)> SQLProcedureColumns = nullptr;
Entry<decltype(::SQLDriverConnect)> SQLDriverConnect = nullptr;
Entry<decltype(::SQLDescribeParam)> SQLDescribeParam = nullptr;
Entry<decltype(::SQLBindParameter)> SQLBindParameter = nullptr;

namespace {

// Holds the loader's raw answer, which may be a small non-null number after a failure, so test it
// with HandleValid and not against null.
platform::LibraryHandle gLibrary = nullptr;
String gLibraryName;   // empty: the platform's default
// Matters only together with a custom name: with an empty gLibraryName the load asks the platform
// for its default instead.
bool gSystemOnly = true;

// The loader's answer counts as a loaded library only above 32: Windows'
// older loaders answered small numbers for errors.
bool HandleValid(platform::LibraryHandle h) { return reinterpret_cast<uintptr_t>(h) > 32; }

// Visits every entry in binding order with its exported name.
template <class Visitor>
void ForEachEntry(Visitor&& visit) {
  // The visitor receives the pointer by reference, so it can assign it as well as read it. The
  // string is what gets looked up in the library: a misspelt one makes the whole load fail, and
  // one that names a different function would be bound without any type check.
  visit(SQLAllocConnect, "SQLAllocConnect");
  visit(SQLAllocEnv, "SQLAllocEnv");
  visit(SQLAllocHandle, "SQLAllocHandle");
  visit(SQLAllocStmt, "SQLAllocStmt");
  visit(SQLBindCol, "SQLBindCol");
  visit(SQLBindParam, "SQLBindParam");
  visit(SQLCancel, "SQLCancel");
  visit(SQLCloseCursor, "SQLCloseCursor");
  visit(SQLColAttribute, "SQLColAttribute");
  visit(SQLColumns, "SQLColumns");
  visit(SQLConnect, "SQLConnect");
  visit(SQLCopyDesc, "SQLCopyDesc");
  visit(SQLDataSources, "SQLDataSources");
  visit(SQLDescribeCol, "SQLDescribeCol");
  visit(SQLDisconnect, "SQLDisconnect");
  visit(SQLEndTran, "SQLEndTran");
  visit(SQLError, "SQLError");
  visit(SQLExecDirect, "SQLExecDirect");
  visit(SQLExecute, "SQLExecute");
  visit(SQLFetch, "SQLFetch");
  visit(SQLMoreResults, "SQLMoreResults");
  visit(SQLFetchScroll, "SQLFetchScroll");
  visit(SQLFreeConnect, "SQLFreeConnect");
  visit(SQLFreeEnv, "SQLFreeEnv");
  visit(SQLFreeHandle, "SQLFreeHandle");
  visit(SQLFreeStmt, "SQLFreeStmt");
  visit(SQLGetConnectAttr, "SQLGetConnectAttr");
  visit(SQLGetConnectOption, "SQLGetConnectOption");
  visit(SQLGetCursorName, "SQLGetCursorName");
  visit(SQLGetData, "SQLGetData");
  visit(SQLGetDescField, "SQLGetDescField");
  visit(SQLGetDescRec, "SQLGetDescRec");
  visit(SQLGetDiagField, "SQLGetDiagField");
  visit(SQLGetDiagRec, "SQLGetDiagRec");
  visit(SQLGetEnvAttr, "SQLGetEnvAttr");
  visit(SQLGetFunctions, "SQLGetFunctions");
  visit(SQLGetInfo, "SQLGetInfo");
  visit(SQLGetStmtAttr, "SQLGetStmtAttr");
  visit(SQLGetStmtOption, "SQLGetStmtOption");
  visit(SQLGetTypeInfo, "SQLGetTypeInfo");
  visit(SQLNumResultCols, "SQLNumResultCols");
  visit(SQLParamData, "SQLParamData");
  visit(SQLPrepare, "SQLPrepare");
  visit(SQLPutData, "SQLPutData");
  visit(SQLRowCount, "SQLRowCount");
  visit(SQLSetConnectAttr, "SQLSetConnectAttr");
  visit(SQLSetConnectOption, "SQLSetConnectOption");
  visit(SQLSetCursorName, "SQLSetCursorName");
  visit(SQLSetDescField, "SQLSetDescField");
  visit(SQLSetDescRec, "SQLSetDescRec");
  visit(SQLSetEnvAttr, "SQLSetEnvAttr");
  visit(SQLSetParam, "SQLSetParam");
  visit(SQLSetStmtAttr, "SQLSetStmtAttr");
  visit(SQLSetStmtOption, "SQLSetStmtOption");
  visit(SQLSpecialColumns, "SQLSpecialColumns");
  visit(SQLStatistics, "SQLStatistics");
  visit(SQLPrimaryKeys, "SQLPrimaryKeys");
  visit(SQLForeignKeys, "SQLForeignKeys");
  visit(SQLTablePrivileges, "SQLTablePrivileges");
  visit(SQLColumnPrivileges, "SQLColumnPrivileges");
  visit(SQLNumParams, "SQLNumParams");
  visit(SQLTables, "SQLTables");
  visit(SQLTransact, "SQLTransact");
  visit(SQLDrivers, "SQLDrivers");
  visit(SQLProcedures, "SQLProcedures");
  visit(SQLProcedureColumns, "SQLProcedureColumns");
  visit(SQLDriverConnect, "SQLDriverConnect");
  visit(SQLDescribeParam, "SQLDescribeParam");
  visit(SQLBindParameter, "SQLBindParameter");
}

// The null values are what lets a caller such as EODBCError::CollectDiagRecs see that the table is
// unloaded. The lambda is generic because the entries have different pointer types.
void ClearEntries() {
  ForEachEntry([](auto& entry, const char*) { entry = nullptr; });
}

} // namespace

// The default is computed once, at the first call. With a custom name the result refers to
// gLibraryName itself, so a reference kept by the caller shows a later SetODBCLibraryName.
const String& ODBCLibraryName() {
  static const String defaultName = detail::DefaultODBCLibraryName();
  return gLibraryName.empty() ? defaultName : gLibraryName;
}

// Takes effect at the next load; a library already loaded stays in use until UnloadODBCLibrary.
void SetODBCLibraryName(const String& name, bool systemOnly) {
  gLibraryName = name;
  // An empty name goes back to the platform's default and ignores the systemOnly argument: ("",
  // false) still stores true on both platforms.
  gSystemOnly = name.empty() ? detail::DefaultODBCSystemOnly() : systemOnly;
}

// More than a query: without a valid handle it tries to load, and after a failure it tries again
// at the next call. False means the library could not be loaded; a library that lacks an entry
// point raises from the load instead.
bool IsODBCLoaded() {
  if (!HandleValid(gLibrary)) LoadODBCLibrary();
  return HandleValid(gLibrary);
}

// The error names the library that was asked for, custom or default. An exception from binding
// passes through unchanged, so the two failures can be told apart.
void CheckODBCLoaded() {
  if (!IsODBCLoaded()) throw EDatabaseError(Format(u"ODBC library %s not found in the path", {ODBCLibraryName()}));
}

// Replaces gLibrary without looking at its old value, so it is meant to run only when no library
// is loaded; IsODBCLoaded checks that first.
void LoadODBCLibrary() {
  const bool systemOnly = gLibraryName.empty() ? detail::DefaultODBCSystemOnly() : gSystemOnly;
  gLibrary = detail::LoadDriverManager(ODBCLibraryName(), systemOnly);
  // No exception here: the caller decides what a missing library means. An answer such as 2 may
  // stay in gLibrary, but HandleValid rejects it, and the table has not been touched.
  if (!HandleValid(gLibrary)) return;
  try {
    ForEachEntry([](auto& entry, const char* name) {
      // decltype(entry) is a reference to the pointer, so the reference is stripped to get the
      // function pointer type for the cast.
      entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(GetODBCProc(name));
    });
  } catch (...) {
    // A half-bound table must never be used: start over at the next request.
    ClearEntries();
    platform::FreeSharedLibrary(gLibrary);
    gLibrary = nullptr;
    throw;
  }
}

// Looks in gLibrary and does not load it, so the library must be loaded first. During a load this
// works because gLibrary is set before the binding starts.
void* GetODBCProc(const char* name) {
  void* proc = platform::FindSymbol(gLibrary, name);
  // Comes straight after the lookup, before another system call can replace the error code. The
  // exception makes LoadODBCLibrary undo the binding.
  if (!proc) RaiseLastOSError();
  return proc;
}

// Does nothing when no library is loaded, so FinalizeODBC can call it after a start that failed
// early. ODBC handles must be freed before this, since SQLFreeHandle is emptied too. The chosen
// name is kept, and the next load uses it again.
void UnloadODBCLibrary() {
  if (HandleValid(gLibrary)) {
    // The entries would point into unmapped code: empty them with the library.
    ClearEntries();
    platform::FreeSharedLibrary(gLibrary);
    gLibrary = nullptr;
  }
}

// Turns a small error answer left by the loader into null, so callers can use a plain null test.
platform::LibraryHandle ODBCLibraryHandle() { return HandleValid(gLibrary) ? gLibrary : nullptr; }

// Counts the non-null pointers, each comparison adding 0 or 1. A failed binding clears the table,
// so a partial load does not show up here afterwards.
int BoundODBCEntryCount() {
  int count = 0;
  ForEachEntry([&count](auto& entry, const char*) { count += entry != nullptr; });
  return count;
}

// A snapshot in binding order, with a null address for an entry that is not bound. The addresses
// are copies: an unload empties the table but not a list returned earlier.
std::vector<ODBCEntryInfo> ODBCEntries() {
  std::vector<ODBCEntryInfo> entries;
  entries.reserve(kODBCEntryCount);
  ForEachEntry([&entries](auto& entry, const char* name) { entries.push_back({name, reinterpret_cast<void*>(entry)}); });
  return entries;
}

} // namespace quillon::odbc
