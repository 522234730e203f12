#include "odbc/ODBCConnection.h"

#include <functional>
#include <mutex>

#include "core/Exceptions.h"
#include "core/Platform.h"
#include "odbc/ODBCApi.h"
#include "odbc/ODBCEnvironment.h"
#include "odbc/ODBCError.h"

namespace quillon {

namespace {

using UniqueLock = std::unique_lock<TCriticalSection>;

// Takes the locks of up to two environments in address order, so that two
// threads moving connections in opposite directions cannot deadlock.
struct EnvironmentLocks {
  UniqueLock first, second;
  EnvironmentLocks(TODBCEnvironment* a, TODBCEnvironment* b, TCriticalSection& (*lockOf)(TODBCEnvironment*)) {
    if (a == b) b = nullptr;
    if (a && b && std::less<TODBCEnvironment*>()(b, a)) std::swap(a, b);
    if (!a) std::swap(a, b);
    if (a) first = UniqueLock(lockOf(a));
    if (b) second = UniqueLock(lockOf(b));
  }
};

} // namespace

const TClassInfo& TODBCConnection::StaticClassInfo() {
  static const TClassInfo info{
      "TODBCConnection",
      &TComponent::StaticClassInfo(),
      {published::UString<TODBCConnection>("ConnectionString", &TODBCConnection::ConnectionStringValue,
                                           &TODBCConnection::SetConnectionString)}};
  return info;
}

TODBCConnection::TODBCConnection(TComponent* AOwner) : TComponent(AOwner) {}

TODBCConnection::~TODBCConnection() {
  try {
    Close();
  } catch (...) {
    // The driver would not let go; the handle is abandoned with the object.
  }
  ForgetEnvironment();
}

TCriticalSection& TODBCConnection::LockOf(TODBCEnvironment* environment) { return environment->EnvironmentLock; }

bool TODBCConnection::Connected() const {
  std::lock_guard<TCriticalSection> self(FConnectionLock);
  return FHandle.load() != nullptr;
}

void TODBCConnection::SetEnvironment(TODBCEnvironment* Value) {
  // Environment locks first, then our own: the environment holds its lock
  // while it calls into us (closing, detaching), so the other order could
  // deadlock against it.
  for (;;) {
    TODBCEnvironment* current = FEnvironment.load();
    EnvironmentLocks environments(current, Value, &LockOf);
    std::lock_guard<TCriticalSection> self(FConnectionLock);
    if (FEnvironment.load() != current) continue; // moved while we waited; start again
    CheckInactive();
    if (Value != current) {
      if (current) current->RemoveConnection(this);
      FEnvironment.store(Value);
      if (Value) Value->AddConnection(this);
    }
    return;
  }
}

void TODBCConnection::SetConnected(bool Value) {
  if (Value) {
    Connect();
    return;
  }
  for (;;) {
    TODBCEnvironment* environment = FEnvironment.load();
    EnvironmentLocks environments(environment, nullptr, &LockOf);
    std::lock_guard<TCriticalSection> self(FConnectionLock);
    if (FEnvironment.load() != environment) continue;
    if (Value == (FHandle.load() != nullptr)) return;
    if (Value) DoConnect();
    else DoDisconnect();
    return;
  }
}

void TODBCConnection::Connect() {
  // Joining the default environment is a list operation under its lock; the
  // connect itself holds only our own lock, so that the environment's other
  // users do not wait for a network connect to finish or time out.
  if (!FEnvironment.load() && DefaultODBCEnvironment) SetEnvironment(DefaultODBCEnvironment);
  {
    std::lock_guard<TCriticalSection> self(FConnectionLock);
    if (FHandle.load()) return;
    DoConnect();
  }
  // Outside the lock: a handler may use the environment, whose lock comes first.
  AfterConnect(this);
}

void TODBCConnection::CheckInactive() {
  if (!FHandle.load()) return;
  if (IsDesigning()) DoDisconnect();
  else throw EDatabaseError(u"Cannot perform this operation on an open connection");
}

void TODBCConnection::DoConnect() {
  TODBCEnvironment* environment = FEnvironment.load();
  if (!environment) throw EDatabaseError(u"The connection has no ODBC environment");
  environment->CheckActive();
  SQLHANDLE handle = SQL_NULL_HANDLE;
  SQLRETURN rc = odbc::SQLAllocHandle(SQL_HANDLE_DBC, environment->Handle(), &handle);
  // A failed allocation leaves its diagnostics on the environment handle.
  if (!odbc::SQLSucceeded(rc)) RaiseODBCError(SQL_HANDLE_ENV, environment->Handle(), rc);
  std::string text = platform::WideToCodePage(platform::AnsiCodePage(), FConnectionString);
  rc = odbc::SQLDriverConnect(handle, nullptr, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS, nullptr, 0, nullptr,
                              SQL_DRIVER_NOPROMPT);
  if (!odbc::SQLSucceeded(rc)) {
    // Read the diagnostics before the handle goes.
    EODBCError error(SQL_HANDLE_DBC, handle, rc);
    odbc::SQLFreeHandle(SQL_HANDLE_DBC, handle);
    throw error;
  }
  FHandle.store(handle);
}

void TODBCConnection::DoDisconnect() {
  SQLHANDLE handle = FHandle.load();
  SQLRETURN rc = odbc::SQLDisconnect(handle);
  if (!odbc::SQLSucceeded(rc)) RaiseODBCError(SQL_HANDLE_DBC, handle, rc);
  rc = odbc::SQLFreeHandle(SQL_HANDLE_DBC, handle);
  if (!odbc::SQLSucceeded(rc)) RaiseODBCError(SQL_HANDLE_DBC, handle, rc);
  FHandle.store(nullptr);
  AfterDisconnect(this);
}

void TODBCConnection::ForgetEnvironment() noexcept {
  for (;;) {
    TODBCEnvironment* current = FEnvironment.load();
    if (!current) return;
    EnvironmentLocks environments(current, nullptr, &LockOf);
    std::lock_guard<TCriticalSection> self(FConnectionLock);
    if (FEnvironment.load() != current) continue;
    current->RemoveConnection(this);
    FEnvironment.store(nullptr);
    return;
  }
}

} // namespace quillon
