#pragma once
// TSQLMonitor: a thread-safe list of callbacks that see the SQL text the
// data-access layer prepares, executes and fetches.
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "core/Events.h"
#include "core/Lock.h"
#include "core/Reflection.h"

namespace quillon {

enum TSQLMonitorAction : uint8_t { mPrepare, mExecute, mAfterExecute, mFetch };

// A set of actions, one byte: bit n stands for the action with ordinal n.
struct TSQLMonitorActionSet {
  uint8_t Bits = 0;

  constexpr TSQLMonitorActionSet() = default;
  constexpr TSQLMonitorActionSet(std::initializer_list<TSQLMonitorAction> actions) {
    for (auto a : actions)
      if (unsigned(a) <= 7) Bits = uint8_t(Bits | (1u << unsigned(a)));
  }
  // An ordinal above 7 is in no set.
  constexpr bool Contains(TSQLMonitorAction a) const { return unsigned(a) <= 7 && (Bits >> unsigned(a)) & 1u; }
};

// Sender, Action, SQL, ProcessedSQL.
using TOnSQLMonitor = TEvent<TObject*, TSQLMonitorAction, const String&, const String&>;

struct TSQLMonitorRecord {
  TOnSQLMonitor OnSQLMonitor;
  TSQLMonitorActionSet OnActions;
};

class TSQLMonitor : public TObject {
public:
  TSQLMonitor() = default;
  ~TSQLMonitor() override;

  // Appends an entry; the same callback registered twice is called twice.
  void RegisterMonitor(TOnSQLMonitor Func, TSQLMonitorActionSet Actions);
  // Removes the first entry whose callback is Func (same code address and
  // same object); an unknown callback is ignored.
  void UnregisterMonitor(TOnSQLMonitor Func);
  // Calls, in registration order, every callback registered for `Action`,
  // holding the lock throughout: a callback may use this monitor again on its
  // own thread. An error raised by a callback stops the report and propagates.
  // The report walks the positions that existed when it began: entries added
  // during it are not called in it, and removing an entry shifts the later
  // ones forward, so the one behind it is skipped in this report.
  void LogSQL(TObject* Sender, TSQLMonitorAction Action, const String& SQL, const String& ProcessedSQL);
  int32_t HooksRegistered();

  TCriticalSection FMonitorLock;
  std::vector<TSQLMonitorRecord> FSQLMonitorList;
};

// The process-wide monitor, from start-up to shut-down (see ODBCUnit.h).
extern TSQLMonitor* DefaultSQLMonitor;

} // namespace quillon
