#pragma once
// A connection to a data source through SQLDriverConnect, registered with the
// environment it works under.
#include <atomic>

#include "core/Component.h"
#include "core/Lock.h"
#include "odbc/ODBCTypes.h"

namespace quillon {

class TODBCEnvironment;

class TODBCConnection : public TComponent {
public:
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  explicit TODBCConnection(TComponent* AOwner);
  // Disconnects (errors swallowed) and leaves its environment.
  ~TODBCConnection() override;

  // Used at the next connect, e.g. "DSN=Sales" or "Driver={...};Database=...".
  const String& ConnectionString() const { return FConnectionString; }
  void SetConnectionString(const String& Value) { FConnectionString = Value; }

  TODBCEnvironment* Environment() const { return FEnvironment.load(); }
  // Leaves the current environment's list and joins that of `Value` (may be
  // null). An open connection raises EDatabaseError "Cannot perform this
  // operation on an open connection" (in design mode it is closed instead).
  void SetEnvironment(TODBCEnvironment* Value);

  bool Connected() const;
  // Connecting without an environment joins DefaultODBCEnvironment. Raises
  // EDatabaseError when there is none or it is inactive, EODBCError when the
  // driver manager or the driver refuses; a failed connect leaves no handle.
  // The environment's lock is not held while the driver connects.
  void SetConnected(bool Value);
  void Open() { SetConnected(true); }
  void Close() { SetConnected(false); }

  ODBCHandle Handle() const { return FHandle.load(); }

  // Called after a connect, with no lock held.
  TNotifyEvent AfterConnect;
  // Called after a disconnect, with the locks of the connection and its
  // environment held: handlers must not move the connection elsewhere.
  TNotifyEvent AfterDisconnect;

private:
  friend class TODBCEnvironment;

  // Connecting holds the connection's lock only (see Connect).
  void Connect();
  void DoConnect();
  void DoDisconnect();
  void CheckInactive();
  // Leaves the environment whatever the state; for destructors.
  void ForgetEnvironment() noexcept;
  String ConnectionStringValue() const { return FConnectionString; }
  static TCriticalSection& LockOf(TODBCEnvironment* environment);

  mutable TCriticalSection FConnectionLock;
  std::atomic<TODBCEnvironment*> FEnvironment{nullptr};
  std::atomic<ODBCHandle> FHandle{nullptr};
  String FConnectionString;
};

} // namespace quillon
