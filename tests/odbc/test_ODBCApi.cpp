// The call table: loading on demand, binding by name, a missing library and a
// missing entry point.
#include <gtest/gtest.h>

#include <set>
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

TEST_F(CallTableTest, EveryEntryHoldsTheExportOfItsOwnName) {
  LoadFake();
  const auto library = odbc::ODBCLibraryHandle();
  ASSERT_NE(library, nullptr);
  // The count callers size by is the table's own length.
  const std::vector<odbc::ODBCEntryInfo> table = odbc::ODBCEntries();
  ASSERT_EQ(table.size(), size_t(odbc::kODBCEntryCount));
  std::set<std::string> names;
  for (const auto& entry : table) {
    SCOPED_TRACE(entry.Name);
    EXPECT_TRUE(names.insert(entry.Name).second) << "named twice";
    void* exported = platform::FindSymbol(library, entry.Name);
    ASSERT_NE(exported, nullptr);
    EXPECT_EQ(entry.Address, exported);
  }
  // The entries the layer calls are the ones bound under their names.
  auto Address = [](auto entry) { return reinterpret_cast<void*>(entry); };
  const struct {
    const char* name;
    void* address;
  } called[] = {{"SQLAllocHandle", Address(odbc::SQLAllocHandle)},
                {"SQLDriverConnect", Address(odbc::SQLDriverConnect)},
                {"SQLGetDiagRec", Address(odbc::SQLGetDiagRec)},
                {"SQLBindParameter", Address(odbc::SQLBindParameter)},
                {"SQLFreeHandle", Address(odbc::SQLFreeHandle)}};
  for (const auto& c : called) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.address, platform::FindSymbol(library, c.name));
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
