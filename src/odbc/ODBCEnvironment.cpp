#include "odbc/ODBCEnvironment.h"

#include <algorithm>
#include <mutex>

#include "core/Exceptions.h"
#include "core/Platform.h"
#include "odbc/ODBCApi.h"
#include "odbc/ODBCConnection.h"
#include "odbc/ODBCError.h"

namespace quillon {

TODBCEnvironment* DefaultODBCEnvironment = nullptr;

namespace {

using Lock = std::lock_guard<TCriticalSection>;

// One item of a comma-text line: quoted (inner quotes doubled) when it holds a
// blank, a control character, a double quote or a comma; empty stays empty.
String CommaTextItem(const String& text) {
  const bool quote =
      std::any_of(text.begin(), text.end(), [](Char c) { return (c >= 1 && c <= 32) || c == u'"' || c == u','; });
  if (!quote) return text;
  String out = u"\"";
  for (Char c : text) {
    if (c == u'"') out += u'"';
    out += c;
  }
  out += u'"';
  return out;
}

} // namespace

const TClassInfo& TODBCEnvironment::StaticClassInfo() {
  static const TClassInfo info{
      "TODBCEnvironment",
      &TComponent::StaticClassInfo(),
      {published::Boolean<TODBCEnvironment>("Active", &TODBCEnvironment::Active, &TODBCEnvironment::SetActive)}};
  return info;
}

TODBCEnvironment::TODBCEnvironment(TComponent* AOwner) : TComponent(AOwner) {
  odbc::CheckODBCLoaded();
  FODBCLoaded = true;
}

TODBCEnvironment::~TODBCEnvironment() {
  if (!FODBCLoaded) return;
  try {
    Close();
  } catch (...) {
    // Nothing more can be done for a handle the driver manager will not free.
  }
  try {
    DetachConnections();
  } catch (...) {
    // A connection that could not be disconnected refuses to move: cut it loose
    // so that it never points at this environment again.
    Lock lock(EnvironmentLock);
    for (TODBCConnection* c : FConnections) c->FEnvironment.store(nullptr);
    FConnections.clear();
  }
}

void TODBCEnvironment::SetActive(bool Value) {
  Lock lock(EnvironmentLock);
  if (IsLoading()) {
    FStreamedActive = Value;
    return;
  }
  if (Value == Active()) return;
  if (Value) DoOpen();
  else DoClose();
}

void TODBCEnvironment::Loaded() {
  TComponent::Loaded();
  try {
    if (FStreamedActive) SetActive(true);
  } catch (...) {
    // In design mode a stored state that cannot be applied must not stop the
    // rest of the form from loading: the application shows the error and
    // loading goes on. At run time it is the caller's error.
    if (!IsDesigning()) throw;
    if (ApplicationHandleException) ApplicationHandleException(this);
  }
}

void TODBCEnvironment::DoOpen() {
  Lock lock(EnvironmentLock);
  SQLHANDLE handle = SQL_NULL_HANDLE;
  const SQLRETURN rc = odbc::SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &handle);
  if (!odbc::SQLSucceeded(rc)) RaiseODBCError(SQL_HANDLE_ENV, nullptr, rc);
  const SQLRETURN version = odbc::SQLSetEnvAttr(handle, SQL_ATTR_ODBC_VERSION,
                                                reinterpret_cast<SQLPOINTER>(static_cast<uintptr_t>(SQL_OV_ODBC3)), 0);
  if (!odbc::SQLSucceeded(version)) {
    // A handle without a declared version is no environment to work with: the
    // error is read from it, then it is freed and the environment stays
    // inactive, so that a later Open tries again.
    EODBCError error(SQL_HANDLE_ENV, handle, version);
    odbc::SQLFreeHandle(SQL_HANDLE_ENV, handle);
    throw error;
  }
  FHandle.store(handle);
}

void TODBCEnvironment::DoClose() {
  Lock lock(EnvironmentLock);
  // Last registered first; a handler may change the list, so re-check the bound.
  for (size_t i = FConnections.size(); i-- > 0;) {
    if (i >= FConnections.size()) continue;
    TODBCConnection* connection = FConnections[i];
    if (connection->Connected()) connection->SetConnected(false);
  }
  CheckResult(odbc::SQLFreeHandle(SQL_HANDLE_ENV, FHandle.load()));
  FHandle.store(nullptr);
}

void TODBCEnvironment::CheckResult(int16_t RetCode) {
  if (!odbc::SQLSucceeded(RetCode)) RaiseODBCError(SQL_HANDLE_ENV, FHandle.load(), RetCode);
}

void TODBCEnvironment::CheckActive() const {
  if (!Active()) throw EDatabaseError(u"Cannot perform this operation on an inactive environment");
}

void TODBCEnvironment::CheckNoActiveConnections() {
  Lock lock(EnvironmentLock);
  for (int i = 0; i < ConnectionCount(); ++i)
    if (GetConnection(i)->Connected())
      throw EDatabaseError(u"Cannot perform this operation while at least one connection is active");
}

int TODBCEnvironment::ConnectionCount() const {
  Lock lock(EnvironmentLock);
  return int(FConnections.size());
}

TODBCConnection* TODBCEnvironment::GetConnection(int Index) const {
  Lock lock(EnvironmentLock);
  if (Index < 0 || Index >= int(FConnections.size())) RaiseListIndexError(Index);
  return FConnections[size_t(Index)];
}

void TODBCEnvironment::GetAttribute(int32_t Attribute, void* ValuePtr, int32_t BufferLength, int32_t* StringLengthPtr) {
  CheckActive();
  SQLINTEGER length = 0;
  const SQLRETURN rc =
      odbc::SQLGetEnvAttr(FHandle.load(), Attribute, ValuePtr, BufferLength, StringLengthPtr ? &length : nullptr);
  if (StringLengthPtr && odbc::SQLSucceeded(rc)) *StringLengthPtr = int32_t(length);
  CheckResult(rc);
}

void TODBCEnvironment::SetAttribute(int32_t Attribute, void* ValuePtr, int32_t StringLength) {
  CheckActive();
  CheckNoActiveConnections();
  CheckResult(odbc::SQLSetEnvAttr(FHandle.load(), Attribute, ValuePtr, StringLength));
}

void TODBCEnvironment::CloseConnections() {
  Lock lock(EnvironmentLock);
  const int count = ConnectionCount();
  for (int i = 0; i < count; ++i) {
    TODBCConnection* connection = GetConnection(i);
    if (connection->Connected()) connection->Close();
  }
}

void TODBCEnvironment::DetachConnections() {
  Lock lock(EnvironmentLock);
  while (!FConnections.empty()) {
    TODBCConnection* connection = FConnections.front();
    connection->SetEnvironment(nullptr);
    // A connection that believed it belonged elsewhere would stay forever.
    if (!FConnections.empty() && FConnections.front() == connection) FConnections.erase(FConnections.begin());
  }
}

void TODBCEnvironment::AddConnection(TODBCConnection* Connection) {
  Lock lock(EnvironmentLock);
  FConnections.push_back(Connection);
}

void TODBCEnvironment::RemoveConnection(TODBCConnection* Connection) {
  Lock lock(EnvironmentLock);
  auto it = std::find(FConnections.begin(), FConnections.end(), Connection);
  if (it != FConnections.end()) FConnections.erase(it);
}

void TODBCEnvironment::GetDataSourceNames(TODBCDataSourceType DataSourceType, TStringList& List) {
  Lock lock(EnvironmentLock);
  List.Clear();
  SQLUSMALLINT direction;
  switch (DataSourceType) {
  case dsUser: direction = SQL_FETCH_FIRST_USER; break;
  case dsSystem: direction = SQL_FETCH_FIRST_SYSTEM; break;
  case dsAny: direction = SQL_FETCH_FIRST; break;
  default: return;
  }
  // An inactive environment has nothing to list (and the table may be empty).
  if (!Active()) return;
  for (;;) {
    SQLCHAR name[33] = {};
    SQLCHAR description[257] = {};
    const SQLRETURN rc = odbc::SQLDataSources(FHandle.load(), direction, name, 32, nullptr, description, 256, nullptr);
    if (!odbc::SQLSucceeded(rc)) break;
    List.Add(CommaTextItem(odbc::AnsiBufferText(name, sizeof name)) + u"," +
             CommaTextItem(odbc::AnsiBufferText(description, sizeof description)));
    direction = SQL_FETCH_NEXT;
  }
}

void TODBCEnvironment::GetDriverNames(TStringList& List) {
  Lock lock(EnvironmentLock);
  List.Clear();
  if (!Active()) return;
  SQLUSMALLINT direction = SQL_FETCH_FIRST;
  for (;;) {
    SQLCHAR description[257] = {};
    const SQLRETURN rc = odbc::SQLDrivers(FHandle.load(), direction, description, 256, nullptr, nullptr, 0, nullptr);
    if (!odbc::SQLSucceeded(rc)) break;
    List.Add(odbc::AnsiBufferText(description, sizeof description));
    direction = SQL_FETCH_NEXT;
  }
}

} // namespace quillon
