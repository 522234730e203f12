#include "odbc/SQLMonitor.h"

#include <mutex>

namespace quillon {

TSQLMonitor* DefaultSQLMonitor = nullptr;

namespace {
using Lock = std::lock_guard<TCriticalSection>;
}

TSQLMonitor::~TSQLMonitor() {
  Lock lock(FMonitorLock);
  FSQLMonitorList.clear();
}

void TSQLMonitor::RegisterMonitor(TOnSQLMonitor Func, TSQLMonitorActionSet Actions) {
  Lock lock(FMonitorLock);
  FSQLMonitorList.push_back({Func, Actions});
}

void TSQLMonitor::UnregisterMonitor(TOnSQLMonitor Func) {
  Lock lock(FMonitorLock);
  // Code and object both: two objects of one class share the code address,
  // and removing the other object's entry would leave a dangling callback.
  for (auto it = FSQLMonitorList.begin(); it != FSQLMonitorList.end(); ++it) {
    if (it->OnSQLMonitor == Func) {
      FSQLMonitorList.erase(it);
      return;
    }
  }
}

void TSQLMonitor::LogSQL(TObject* Sender, TSQLMonitorAction Action, const String& SQL, const String& ProcessedSQL) {
  Lock lock(FMonitorLock);
  const size_t count = FSQLMonitorList.size();
  for (size_t i = 0; i < count; ++i) {
    // A callback may have shortened the list; a copy keeps the entry alive
    // even if the list grows and moves while it runs.
    if (i >= FSQLMonitorList.size()) break;
    const TSQLMonitorRecord record = FSQLMonitorList[i];
    if (record.OnActions.Contains(Action)) record.OnSQLMonitor(Sender, Action, SQL, ProcessedSQL);
  }
}

int32_t TSQLMonitor::HooksRegistered() {
  Lock lock(FMonitorLock);
  return int32_t(FSQLMonitorList.size());
}

} // namespace quillon
