// The call table: loading on demand, binding by name, a missing library and a
// missing entry point.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Exceptions.h"
#include "odbc/ODBCApi.h"
#include "odbc/ODBCEnvironment.h"
#include "odbc_test_support.h"

namespace quillon {
namespace {

using testing::BesideTestProgram;
using CallTableTest = testing::ODBCTableTest;

TEST(SQLSucceededTest, OnlySuccessAndSuccessWithInfo) {
  const struct {
    int16_t code;
    bool succeeded;
  } cases[] = {{0, true},   {1, true},  {2, false},      {99, false},    {100, false}, {-1, false},
               {-2, false}, {3, false}, {-32768, false}, {32767, false}, {-3, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(odbc::SQLSucceeded(c.code), c.succeeded);
  }
}

TEST_F(CallTableTest, TheDriverManagerBindsAllEntriesOnceOnFirstDemand) {
  EXPECT_EQ(odbc::ODBCLibraryHandle(), nullptr);
  EXPECT_EQ(odbc::BoundODBCEntryCount(), 0);

  odbc::CheckODBCLoaded();
  const auto handle = odbc::ODBCLibraryHandle();
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(odbc::BoundODBCEntryCount(), odbc::kODBCEntryCount);
  EXPECT_EQ(odbc::kODBCEntryCount, 69);
  EXPECT_NE(odbc::SQLBindParameter, nullptr);

  // Later checks find it loaded and load nothing again.
  EXPECT_TRUE(odbc::IsODBCLoaded());
  odbc::CheckODBCLoaded();
  EXPECT_EQ(odbc::ODBCLibraryHandle(), handle);

  // Unloading empties the table; the next demand loads again.
  odbc::UnloadODBCLibrary();
  EXPECT_EQ(odbc::ODBCLibraryHandle(), nullptr);
  EXPECT_EQ(odbc::BoundODBCEntryCount(), 0);
  EXPECT_TRUE(odbc::IsODBCLoaded());
  EXPECT_EQ(odbc::BoundODBCEntryCount(), odbc::kODBCEntryCount);
}

TEST_F(CallTableTest, EveryEntryIsBoundInOrderToTheExportOfItsOwnName) {
  LoadFake();
  const auto library = odbc::ODBCLibraryHandle();
  ASSERT_NE(library, nullptr);
  struct Expected {
    const char* name;
    void* address; // what the entry of that name holds
  };
  auto Entry = [](const char* name, auto entry) { return Expected{name, reinterpret_cast<void*>(entry)}; };
  // The binding order of the driver manager's 69 entries.
  const Expected expected[] = {Entry("SQLAllocConnect", odbc::SQLAllocConnect),
                               Entry("SQLAllocEnv", odbc::SQLAllocEnv),
                               Entry("SQLAllocHandle", odbc::SQLAllocHandle),
                               Entry("SQLAllocStmt", odbc::SQLAllocStmt),
                               Entry("SQLBindCol", odbc::SQLBindCol),
                               Entry("SQLBindParam", odbc::SQLBindParam),
                               Entry("SQLCancel", odbc::SQLCancel),
                               Entry("SQLCloseCursor", odbc::SQLCloseCursor),
                               Entry("SQLColAttribute", odbc::SQLColAttribute),
                               Entry("SQLColumns", odbc::SQLColumns),
                               Entry("SQLConnect", odbc::SQLConnect),
                               Entry("SQLCopyDesc", odbc::SQLCopyDesc),
                               Entry("SQLDataSources", odbc::SQLDataSources),
                               Entry("SQLDescribeCol", odbc::SQLDescribeCol),
                               Entry("SQLDisconnect", odbc::SQLDisconnect),
                               Entry("SQLEndTran", odbc::SQLEndTran),
                               Entry("SQLError", odbc::SQLError),
                               Entry("SQLExecDirect", odbc::SQLExecDirect),
                               Entry("SQLExecute", odbc::SQLExecute),
                               Entry("SQLFetch", odbc::SQLFetch),
                               Entry("SQLMoreResults", odbc::SQLMoreResults),
                               Entry("SQLFetchScroll", odbc::SQLFetchScroll),
                               Entry("SQLFreeConnect", odbc::SQLFreeConnect),
                               Entry("SQLFreeEnv", odbc::SQLFreeEnv),
                               Entry("SQLFreeHandle", odbc::SQLFreeHandle),
                               Entry("SQLFreeStmt", odbc::SQLFreeStmt),
                               Entry("SQLGetConnectAttr", odbc::SQLGetConnectAttr),
                               Entry("SQLGetConnectOption", odbc::SQLGetConnectOption),
                               Entry("SQLGetCursorName", odbc::SQLGetCursorName),
                               Entry("SQLGetData", odbc::SQLGetData),
                               Entry("SQLGetDescField", odbc::SQLGetDescField),
                               Entry("SQLGetDescRec", odbc::SQLGetDescRec),
                               Entry("SQLGetDiagField", odbc::SQLGetDiagField),
                               Entry("SQLGetDiagRec", odbc::SQLGetDiagRec),
                               Entry("SQLGetEnvAttr", odbc::SQLGetEnvAttr),
                               Entry("SQLGetFunctions", odbc::SQLGetFunctions),
                               Entry("SQLGetInfo", odbc::SQLGetInfo),
                               Entry("SQLGetStmtAttr", odbc::SQLGetStmtAttr),
                               Entry("SQLGetStmtOption", odbc::SQLGetStmtOption),
                               Entry("SQLGetTypeInfo", odbc::SQLGetTypeInfo),
                               Entry("SQLNumResultCols", odbc::SQLNumResultCols),
                               Entry("SQLParamData", odbc::SQLParamData),
                               Entry("SQLPrepare", odbc::SQLPrepare),
                               Entry("SQLPutData", odbc::SQLPutData),
                               Entry("SQLRowCount", odbc::SQLRowCount),
                               Entry("SQLSetConnectAttr", odbc::SQLSetConnectAttr),
                               Entry("SQLSetConnectOption", odbc::SQLSetConnectOption),
                               Entry("SQLSetCursorName", odbc::SQLSetCursorName),
                               Entry("SQLSetDescField", odbc::SQLSetDescField),
                               Entry("SQLSetDescRec", odbc::SQLSetDescRec),
                               Entry("SQLSetEnvAttr", odbc::SQLSetEnvAttr),
                               Entry("SQLSetParam", odbc::SQLSetParam),
                               Entry("SQLSetStmtAttr", odbc::SQLSetStmtAttr),
                               Entry("SQLSetStmtOption", odbc::SQLSetStmtOption),
                               Entry("SQLSpecialColumns", odbc::SQLSpecialColumns),
                               Entry("SQLStatistics", odbc::SQLStatistics),
                               Entry("SQLPrimaryKeys", odbc::SQLPrimaryKeys),
                               Entry("SQLForeignKeys", odbc::SQLForeignKeys),
                               Entry("SQLTablePrivileges", odbc::SQLTablePrivileges),
                               Entry("SQLColumnPrivileges", odbc::SQLColumnPrivileges),
                               Entry("SQLNumParams", odbc::SQLNumParams),
                               Entry("SQLTables", odbc::SQLTables),
                               Entry("SQLTransact", odbc::SQLTransact),
                               Entry("SQLDrivers", odbc::SQLDrivers),
                               Entry("SQLProcedures", odbc::SQLProcedures),
                               Entry("SQLProcedureColumns", odbc::SQLProcedureColumns),
                               Entry("SQLDriverConnect", odbc::SQLDriverConnect),
                               Entry("SQLDescribeParam", odbc::SQLDescribeParam),
                               Entry("SQLBindParameter", odbc::SQLBindParameter)};
  static_assert(sizeof expected / sizeof expected[0] == odbc::kODBCEntryCount);
  const std::vector<odbc::ODBCEntryInfo> table = odbc::ODBCEntries();
  ASSERT_EQ(table.size(), size_t(odbc::kODBCEntryCount));
  for (size_t i = 0; i < table.size(); ++i) {
    SCOPED_TRACE(std::to_string(i + 1) + " " + expected[i].name);
    EXPECT_STREQ(table[i].Name, expected[i].name);
    void* exported = platform::FindSymbol(library, expected[i].name);
    ASSERT_NE(exported, nullptr);
    EXPECT_EQ(expected[i].address, exported);
    EXPECT_EQ(table[i].Address, exported);
  }
}

TEST_F(CallTableTest, TheDefaultLibraryIsThePlatformsDriverManager) {
#ifdef _WIN32
  EXPECT_EQ(odbc::ODBCLibraryName(), u"odbc32.dll");
#else
  EXPECT_EQ(odbc::ODBCLibraryName(), u"libodbc.so.2");
#endif
}

TEST_F(CallTableTest, UnloadingANeverLoadedTableDoesNothing) {
  odbc::UnloadODBCLibrary();
  EXPECT_EQ(odbc::ODBCLibraryHandle(), nullptr);
  EXPECT_EQ(odbc::BoundODBCEntryCount(), 0);
}

TEST_F(CallTableTest, AMissingLibraryIsReportedByNameAndRetriedEveryTime) {
  const String missing = BesideTestProgram("quillon-no-such-odbc-library");
  odbc::SetODBCLibraryName(missing, false);
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    try {
      TODBCEnvironment environment(nullptr);
      FAIL() << "an environment was created without a driver manager";
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(e.Message(), u"ODBC library " + missing + u" not found in the path");
    }
    EXPECT_EQ(odbc::ODBCLibraryHandle(), nullptr);
    EXPECT_EQ(odbc::BoundODBCEntryCount(), 0);
  }
  // The failure is not remembered: once the library is there, the next demand loads it.
  odbc::SetODBCLibraryName(BesideTestProgram(QUILLON_FAKE_ODBC), false);
  EXPECT_TRUE(odbc::IsODBCLoaded());
  EXPECT_EQ(odbc::BoundODBCEntryCount(), odbc::kODBCEntryCount);
}

TEST_F(CallTableTest, AMissingEntryPointRaisesTheSystemErrorAndLeavesNothingBound) {
  odbc::SetODBCLibraryName(BesideTestProgram(QUILLON_FAKE_ODBC_MISSING), false);
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    try {
      odbc::CheckODBCLoaded();
      FAIL() << "a library without SQLDescribeParam was bound";
    } catch (const EOSError& e) {
      EXPECT_EQ(e.ErrorCode(), platform::kErrorProcNotFound);
      EXPECT_EQ(e.Message(), MakeOSError(platform::kErrorProcNotFound).Message());
    }
    // The entries bound before the missing one are emptied again and the
    // library is let go, so the next request starts over.
    EXPECT_EQ(odbc::BoundODBCEntryCount(), 0);
    EXPECT_EQ(odbc::SQLAllocHandle, nullptr);
    EXPECT_EQ(odbc::ODBCLibraryHandle(), nullptr);
  }
}

TEST_F(CallTableTest, GetODBCProcNeverAnswersNull) {
  odbc::CheckODBCLoaded();
  EXPECT_NE(odbc::GetODBCProc("SQLAllocHandle"), nullptr);
  EXPECT_THROW(odbc::GetODBCProc("SQLNoSuchFunction"), EOSError);
}

} // namespace
} // namespace quillon
