#pragma once
// ODBC failures as exceptions: EODBCError reads every diagnostic record the
// driver manager holds for the failing handle and composes one message.
#include <cstdint>
#include <memory>
#include <vector>

#include "core/Exceptions.h"
#include "core/StringList.h"
#include "odbc/ODBCTypes.h"

namespace quillon {

// One diagnostic record; immutable.
class TDiagRec : public TObject {
public:
  TDiagRec(String ASQLState, int32_t ANativeError, String AErrorMsg);

  const String& SQLState() const { return FSQLState; }
  int32_t NativeError() const { return FNativeError; }
  const String& ErrorMsg() const { return FErrorMsg; }

private:
  String FSQLState;
  int32_t FNativeError;
  String FErrorMsg;
};

class EODBCError : public EDatabaseError {
public:
  // Builds the error for `ARetCode` returned by a call on `AHandle` (of ODBC
  // handle type `AHandleType`, 1 environment .. 4 descriptor; may be null):
  //   1, -1  the handle's diagnostic records, one block per record:
  //          "<message>\r\nSQLSTATE : <state>\r\nNative error code: <n>\r\n";
  //          with no record "ODBC Return Code: <n>\r\nNo ODBC diagnostic info available"
  //   2 "Still executing", 99 "Need data", 100 "No data found", -2 "Invalid handle"
  //   anything else "Unknown return code: <n>"
  // Must run right after the failing call, before anything else uses the handle.
  EODBCError(int16_t AHandleType, ODBCHandle AHandle, int16_t ARetCode);
  EODBCError(const EODBCError& other);
  EODBCError& operator=(const EODBCError&) = delete;
  ~EODBCError() override;

  int Count() const { return int(FDiagRecs.size()); }
  // Record `index` (0 .. Count-1, in reading order); EListError outside.
  const TDiagRec& DiagRecs(int index) const;
  int16_t RetCode() const { return FRetCode; }

  // The error's own lists; the setters copy the lines of `value`.
  TStringList& ProcessedSQL() const { return *FProcessedSQL; }
  void SetProcessedSQL(const TStringList& value) { FProcessedSQL->Assign(value); }
  TStringList& OriginalSQL() const { return *FOriginalSQL; }
  void SetOriginalSQL(const TStringList& value) { FOriginalSQL->Assign(value); }
  TStringList& AdditionalInfo() const { return *FAdditionalInfo; }
  void SetAdditionalInfo(const TStringList& value) { FAdditionalInfo->Assign(value); }

private:
  void ClearDiagRecs() noexcept;
  String CollectDiagRecs(int16_t handleType, ODBCHandle handle);

  std::vector<std::unique_ptr<TDiagRec>> FDiagRecs;
  int16_t FRetCode;
  std::unique_ptr<TStringList> FProcessedSQL;
  std::unique_ptr<TStringList> FOriginalSQL;
  std::unique_ptr<TStringList> FAdditionalInfo;
};

// Raises EODBCError for the return code, whatever it is: call it only after
// SQLSucceeded has said no, before any other call on the same handle.
[[noreturn]] void RaiseODBCError(int16_t handleType, ODBCHandle handle, int16_t retCode);

} // namespace quillon
