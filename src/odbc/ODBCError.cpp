/*
 * Turns a failed ODBC return code into an exception holding one composed message and the separate
 * diagnostic records. The constructor picks the text by return code; for the codes that leave
 * diagnostics it walks the handle's records and fills the message and FDiagRecs in the same pass.
 * Everything is copied out of the handle during construction, so the handle may be freed before
 * the throw, as TODBCEnvironment::DoOpen does. RaiseODBCError is the shortcut for callers with
 * nothing to clean up first.
 */
#include "odbc/ODBCError.h"

#include <algorithm>

#include "core/Platform.h"
#include "odbc/ODBCApi.h"

namespace quillon {

TDiagRec::TDiagRec(String ASQLState, int32_t ANativeError, String AErrorMsg)
    : FSQLState(std::move(ASQLState)), FNativeError(ANativeError), FErrorMsg(std::move(AErrorMsg)) {}

// The base starts with an empty message because the text is known only after CollectDiagRecs has
// run, and that needs FDiagRecs to exist already.
EODBCError::EODBCError(int16_t AHandleType, ODBCHandle AHandle, int16_t ARetCode)
    : EDatabaseError(String()), FRetCode(ARetCode), FProcessedSQL(std::make_unique<TStringList>()),
      FOriginalSQL(std::make_unique<TStringList>()), FAdditionalInfo(std::make_unique<TStringList>()) {
  String message;
  switch (ARetCode) {
  case SQL_SUCCESS_WITH_INFO:
  case SQL_ERROR: message = CollectDiagRecs(AHandleType, AHandle); break;
  case SQL_STILL_EXECUTING: message = u"Still executing"; break;
  case SQL_NEED_DATA: message = u"Need data"; break;
  case SQL_NO_DATA: message = u"No data found"; break;
  case SQL_INVALID_HANDLE: message = u"Invalid handle"; break;
  default: message = Format(u"Unknown return code: %d", {int(ARetCode)}); break;
  }
  // Reached with empty text when the handle had no record or the function table is unloaded: code
  // -1 then gives "ODBC Return Code: -1" and the second line.
  if (message.empty()) message = Format(u"ODBC Return Code: %d\r\nNo ODBC diagnostic info available", {int(ARetCode)});
  SetMessage(std::move(message));
}

// A deep copy, needed because the members are unique_ptr and throwing a named error copies it.
// Each copy owns its records and lists, so changing one leaves the other alone.
EODBCError::EODBCError(const EODBCError& other)
    : EDatabaseError(other), FRetCode(other.FRetCode), FProcessedSQL(std::make_unique<TStringList>()),
      FOriginalSQL(std::make_unique<TStringList>()), FAdditionalInfo(std::make_unique<TStringList>()) {
  FDiagRecs.reserve(other.FDiagRecs.size());
  for (const auto& rec : other.FDiagRecs)
    FDiagRecs.push_back(std::make_unique<TDiagRec>(rec->SQLState(), rec->NativeError(), rec->ErrorMsg()));
  FProcessedSQL->Assign(*other.FProcessedSQL);
  FOriginalSQL->Assign(*other.FOriginalSQL);
  FAdditionalInfo->Assign(*other.FAdditionalInfo);
}

EODBCError::~EODBCError() {
  ClearDiagRecs();
  FOriginalSQL.reset();
  FProcessedSQL.reset();
  FAdditionalInfo.reset();
}

// The reference stays valid only as long as this error object lives.
const TDiagRec& EODBCError::DiagRecs(int index) const {
  if (index < 0 || index >= Count()) RaiseListIndexError(index);
  return *FDiagRecs[size_t(index)];
}

void EODBCError::ClearDiagRecs() noexcept {
  while (!FDiagRecs.empty()) FDiagRecs.pop_back();
}

String EODBCError::CollectDiagRecs(int16_t handleType, ODBCHandle handle) {
  String message;
  // An unloaded table has nothing to ask; calling an empty entry is never allowed.
  if (!odbc::SQLGetDiagRec) return message;
  // Record numbers start at 1, and the driver manager's refusal past the last record is the normal
  // way out of the loop.
  for (SQLSMALLINT recNumber = 1; recNumber > 0; ++recNumber) {
    // Zeroed anew for each record, so no text from the previous one shows through.
    SQLCHAR state[256] = {};
    SQLCHAR text[256] = {};
    SQLINTEGER nativeError = 0;
    const SQLRETURN rc =
        odbc::SQLGetDiagRec(handleType, handle, recNumber, state, &nativeError, text, sizeof text, nullptr);
    if (!odbc::SQLSucceeded(rc)) break;
    auto rec = std::make_unique<TDiagRec>(odbc::AnsiBufferText(state, sizeof state), int32_t(nativeError),
                                          odbc::AnsiBufferText(text, sizeof text));
    // Composed before the move below, which leaves rec null.
    message += rec->ErrorMsg() + u"\r\nSQLSTATE : " + rec->SQLState() + u"\r\nNative error code: " +
               IntToStr(rec->NativeError()) + u"\r\n";
    FDiagRecs.push_back(std::move(rec));
    if (recNumber == INT16_MAX) break; // the record number cannot go further
  }
  return message;
}

void RaiseODBCError(int16_t handleType, ODBCHandle handle, int16_t retCode) {
  throw EODBCError(handleType, handle, retCode);
}

} // namespace quillon
