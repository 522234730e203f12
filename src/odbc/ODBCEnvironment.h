#pragma once
// TODBCEnvironment owns one ODBC environment handle (ODBC version 3), reads and
// writes its attributes, lists data sources and drivers, and keeps the
// connections working under it so that closing it disconnects them first.
//
// Lock order, everywhere in the layer: an environment's lock before a
// connection's (two environments by address). The environment calls into its
// connections while holding its lock, so a connection takes its environment's
// lock before its own (see TODBCConnection::SetEnvironment).
#include <atomic>
#include <cstdint>
#include <vector>

#include "core/Component.h"
#include "core/Lock.h"
#include "core/StringList.h"
#include "odbc/ODBCTypes.h"

namespace quillon {

class TODBCConnection;

enum TODBCDataSourceType { dsUser, dsSystem, dsFile, dsAny };

class TODBCEnvironment : public TComponent {
public:
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // Loads the driver manager when needed: EDatabaseError "ODBC library <name>
  // not found in the path", or EOSError for a missing entry point. Inactive.
  explicit TODBCEnvironment(TComponent* AOwner);
  // Closes (errors are swallowed: a destructor cannot raise), then detaches
  // every registered connection.
  ~TODBCEnvironment() override;

  // True while the environment handle is allocated. Published: a stored
  // `Active` of true opens the environment once loading has finished.
  bool Active() const { return FHandle.load() != nullptr; }
  // Opens (allocates the handle, declares ODBC 3) or closes (disconnects the
  // registered connections, last first, then frees the handle); setting the
  // current state again does nothing. ODBC failures raise EODBCError; a
  // refused ODBC version frees the new handle again (the environment stays
  // inactive), a failed free leaves the environment active.
  void SetActive(bool Value);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }

  ODBCHandle Handle() const { return FHandle.load(); }
  int ConnectionCount() const;
  // The registered connection at `Index`; EListError outside the list.
  TODBCConnection* GetConnection(int Index) const;

  // SQLGetEnvAttr. EDatabaseError "Cannot perform this operation on an
  // inactive environment"; EODBCError when the driver manager refuses.
  void GetAttribute(int32_t Attribute, void* ValuePtr, int32_t BufferLength, int32_t* StringLengthPtr);
  // SQLSetEnvAttr. As GetAttribute, and EDatabaseError "Cannot perform this
  // operation while at least one connection is active" (nothing is set).
  void SetAttribute(int32_t Attribute, void* ValuePtr, int32_t StringLength);

  // Closes every registered connection that is connected, first to last.
  void CloseConnections();

  // Fills `List` with one line per data source: name and driver description
  // in comma-text form ("name,description", each quoted when it holds a
  // blank, a control character, a comma or a double quote). dsFile, an
  // inactive environment or a failing first call give an empty list; never raises.
  void GetDataSourceNames(TODBCDataSourceType DataSourceType, TStringList& List);
  // Fills `List` with the installed drivers' descriptions; never raises.
  void GetDriverNames(TStringList& List);

protected:
  // Applies a stored `Active` of true. At design time an error goes to
  // ApplicationHandleException and loading goes on; otherwise it propagates.
  void Loaded() override;

private:
  friend class TODBCConnection;

  void DoOpen();
  void DoClose();
  void CheckResult(int16_t RetCode);
  void CheckActive() const;
  void CheckNoActiveConnections();
  void DetachConnections();
  void AddConnection(TODBCConnection* Connection);
  void RemoveConnection(TODBCConnection* Connection);

  bool FODBCLoaded = false;
  mutable TCriticalSection EnvironmentLock;
  std::atomic<ODBCHandle> FHandle{nullptr};
  std::vector<TODBCConnection*> FConnections;
  bool FStreamedActive = false;
};

// The process-wide environment "Default", opened at start-up (see ODBCUnit.h).
extern TODBCEnvironment* DefaultODBCEnvironment;

} // namespace quillon
