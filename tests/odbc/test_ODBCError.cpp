// EODBCError: fixed texts, diagnostic records read through the call table and
// the composed message. Records come from the stand-in driver manager, which
// can serve any number of them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "odbc/ODBCError.h"
#include "odbc_test_support.h"

namespace quillon {
namespace {

class ODBCErrorTest : public testing::ODBCTableTest {
protected:
  void SetUp() override { fake = &LoadFake(); }

  void AddRecord(const char* state, int native, const std::string& text, int retCode = 0) {
    FakeODBCDiag& d = fake->diag[fake->diagCount];
    std::snprintf(d.state, sizeof d.state, "%s", state);
    d.native = native;
    std::snprintf(d.text, sizeof d.text, "%s", text.c_str());
    fake->diagRetCode[fake->diagCount] = retCode;
    ++fake->diagCount;
  }

  int handle = 0; // any non-null handle gets the records
  FakeODBCState* fake = nullptr;
};

TEST_F(ODBCErrorTest, CodesWithoutDiagnosticsGetFixedTexts) {
  // A decoy: if one of these codes led to a read, the count and the message would show it.
  AddRecord("HY000", 1, "must not be read");
  const struct {
    int16_t code;
    const char16_t* message;
  } cases[] = {{2, u"Still executing"},         {99, u"Need data"},
               {100, u"No data found"},         {-2, u"Invalid handle"},
               {0, u"Unknown return code: 0"},  {3, u"Unknown return code: 3"},
               {-3, u"Unknown return code: -3"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EODBCError e(SQL_HANDLE_ENV, &handle, c.code);
    EXPECT_EQ(e.Message(), c.message);
    EXPECT_EQ(e.RetCode(), c.code);
    EXPECT_EQ(e.Count(), 0);
  }
  EXPECT_EQ(fake->getDiagRecCalls, 0);
}

TEST_F(ODBCErrorTest, EveryRecordBecomesOneBlockInRecordOrder) {
  AddRecord("42S02", 1, "[Driver]no such table: t");
  AddRecord("01004", -7, "[Driver]truncated");
  // An error (-1) and a success with information (1) are treated alike: both read every record.
  for (int16_t code : {int16_t(-1), int16_t(1)}) {
    SCOPED_TRACE(code);
    EODBCError e(SQL_HANDLE_STMT, &handle, code);
    EXPECT_EQ(e.Message(), u"[Driver]no such table: t\r\nSQLSTATE : 42S02\r\nNative error code: 1\r\n"
                           u"[Driver]truncated\r\nSQLSTATE : 01004\r\nNative error code: -7\r\n");
    ASSERT_EQ(e.Count(), 2);
    EXPECT_EQ(e.DiagRecs(0).SQLState(), u"42S02");
    EXPECT_EQ(e.DiagRecs(0).NativeError(), 1);
    EXPECT_EQ(e.DiagRecs(0).ErrorMsg(), u"[Driver]no such table: t");
    EXPECT_EQ(e.DiagRecs(1).SQLState(), u"01004");
    EXPECT_EQ(e.DiagRecs(1).NativeError(), -7);
    // Valid indexes run from 0 to Count() - 1, so with two records 2 is the first one too high and
    // -1 the first too low.
    EXPECT_THROW(e.DiagRecs(2), EListError);
    EXPECT_THROW(e.DiagRecs(-1), EListError);
  }
}

TEST_F(ODBCErrorTest, TextsAreReadFromTheAnsiCodePage) {
  // "Não" in Windows-1252 (the ANSI code page here and in the test prefix).
  AddRecord("HY000", 0, "N\xE3o");
  // The single byte E3 is ã in Windows-1252. Read as UTF-8 it would be a malformed sequence, so
  // this tells the two decodings apart.
  EODBCError e(SQL_HANDLE_DBC, &handle, -1);
  ASSERT_EQ(e.Count(), 1);
  EXPECT_EQ(e.DiagRecs(0).ErrorMsg(), u"N\u00E3o");
}

TEST_F(ODBCErrorTest, ALongMessageArrivesTruncatedAndStillCounts) {
  // The driver manager cuts it to the 255 bytes that fit and answers 1.
  AddRecord("HY000", 5, std::string(300, 'x'), SQL_SUCCESS_WITH_INFO);
  EODBCError e(SQL_HANDLE_DBC, &handle, -1);
  ASSERT_EQ(e.Count(), 1);
  // Of the 300 characters 255 arrive. The answer 1 for the record is neither taken as a failure
  // nor as the end of the records.
  EXPECT_EQ(e.DiagRecs(0).ErrorMsg(), String(255, u'x'));
}

TEST_F(ODBCErrorTest, NoRecordGivesTheFallbackMessage) {
  const struct {
    const char* name;
    bool emptyHandle;
    int16_t code;
  } cases[] = {{"empty handle", true, -1}, {"handle without records", false, -1}, {"info without records", false, 1}};
  AddRecord("HY000", 0, "only for real handles"); // the empty handle answers -2 instead
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The first case needs the record present, to show that the empty handle is what prevents the
    // read. The later cases need it gone, and once cleared it stays so.
    if (!c.emptyHandle) fake->diagCount = 0;
    EODBCError e(SQL_HANDLE_ENV, c.emptyHandle ? nullptr : &handle, c.code);
    EXPECT_EQ(e.Count(), 0);
    // Unlike a composed block, the fallback does not end in a line break. Code 1 gives "ODBC
    // Return Code: 1" and then the second line.
    EXPECT_EQ(e.Message(), Format(u"ODBC Return Code: %d\r\nNo ODBC diagnostic info available", {int(c.code)}));
  }
}

TEST_F(ODBCErrorTest, NothingIsReadThroughAnUnloadedTable) {
  // From here the call table is empty, so the error has to notice that before it asks for a
  // record; a valid handle does not help.
  odbc::UnloadODBCLibrary();
  EODBCError e(SQL_HANDLE_ENV, &handle, -1);
  EXPECT_EQ(e.Count(), 0);
  EXPECT_EQ(e.Message(), u"ODBC Return Code: -1\r\nNo ODBC diagnostic info available");
}

TEST_F(ODBCErrorTest, AssignedListsAreCopiedAndTheErrorSurvivesBeingThrown) {
  AddRecord("08001", 3, "[Driver]cannot connect");
  TStringList sql;
  sql.Add(u"SELECT 1");
  try {
    EODBCError e(SQL_HANDLE_DBC, &handle, -1);
    e.SetOriginalSQL(sql);
    e.SetProcessedSQL(sql);
    e.SetAdditionalInfo(sql);
    // Changes the source after the three assignments. The lists checked below must still hold one
    // line, while `sql` now has two.
    sql.Add(u"changed later");
    // Throws a copy, and the local `e` is destroyed before the handler runs, so records and lists
    // have to survive copying.
    throw e;
  } catch (const EDatabaseError& caught) {
    // Caught through the base class by reference, which keeps the full object; catching by value
    // would slice off the records and lists.
    const auto* e = dynamic_cast<const EODBCError*>(&caught);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Message(), u"[Driver]cannot connect\r\nSQLSTATE : 08001\r\nNative error code: 3\r\n");
    ASSERT_EQ(e->Count(), 1);
    EXPECT_EQ(e->DiagRecs(0).SQLState(), u"08001");
    for (const TStringList* list : {&e->OriginalSQL(), &e->ProcessedSQL(), &e->AdditionalInfo()}) {
      ASSERT_EQ(list->Count(), 1);
      EXPECT_EQ(list->Strings(0), u"SELECT 1");
    }
  }
}

TEST_F(ODBCErrorTest, RaiseODBCErrorRaisesWhateverTheCode) {
  // Even 0, a success, raises. Deciding whether a code is an error is therefore up to the caller.
  for (int16_t code : {int16_t(0), int16_t(1), int16_t(100)}) {
    SCOPED_TRACE(code);
    EXPECT_THROW(RaiseODBCError(SQL_HANDLE_ENV, &handle, code), EODBCError);
  }
}

} // namespace
} // namespace quillon
