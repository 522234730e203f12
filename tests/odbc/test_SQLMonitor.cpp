// TSQLMonitor: registration order, action filtering, removal by callback
// and changes made from inside a report.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/Exceptions.h"

#include "odbc/SQLMonitor.h"

namespace quillon {
namespace {

// Registers callbacks with a TSQLMonitor, sends it reports through LogSQL and compares the calls
// that arrive. Each recording callback appends a Call to the global `calls`, so the order in that
// vector is the order of calling. The vector outlives the tests, so the fixture empties it before
// each one, and a test with several separate reports empties it between them. The later helpers
// change the monitor's list, report again or throw from inside a callback, to fix what a running
// report does then.
struct Call {
  std::string who;
  TObject* sender;
  TSQLMonitorAction action;
  String sql, processed;
  // Lets whole vectors be compared. The sender is compared by address, so the very same object has
  // to arrive.
  bool operator==(const Call& o) const {
    return who == o.who && sender == o.sender && action == o.action && sql == o.sql && processed == o.processed;
  }
};

std::vector<Call> calls;

// A listener whose three methods have three different code addresses.
struct Listener {
  // Start of the tag each method records: the listener named "1" logs its method A as "1A".
  std::string name;
  void A(TObject* s, TSQLMonitorAction a, const String& q, const String& p) {
    calls.push_back({name + "A", s, a, q, p});
  }
  void B(TObject* s, TSQLMonitorAction a, const String& q, const String& p) {
    calls.push_back({name + "B", s, a, q, p});
  }
  void C(TObject* s, TSQLMonitorAction a, const String& q, const String& p) {
    calls.push_back({name + "C", s, a, q, p});
  }
};

// Reduces the recorded calls to their tags, for tests where only who was called, and in which
// order, matters.
std::vector<std::string> Who() {
  std::vector<std::string> out;
  for (const auto& c : calls) out.push_back(c.who);
  return out;
}

class SQLMonitorTest : public ::testing::Test {
protected:
  void SetUp() override { calls.clear(); }
  TSQLMonitor monitor;
  Listener one{"1"}, two{"2"};
  TObject sender;
  const TSQLMonitorActionSet all{mPrepare, mExecute, mAfterExecute, mFetch};
};

TEST_F(SQLMonitorTest, CountsRegistrations) {
  EXPECT_EQ(monitor.HooksRegistered(), 0);
  auto a = TOnSQLMonitor::Bind<&Listener::A>(&one);
  monitor.RegisterMonitor(a, all);
  EXPECT_EQ(monitor.HooksRegistered(), 1);
  // Same object but another method, so nothing matches. Removing an unknown callback is quietly
  // ignored and the count stays at 1.
  monitor.UnregisterMonitor(TOnSQLMonitor::Bind<&Listener::B>(&one)); // never registered
  EXPECT_EQ(monitor.HooksRegistered(), 1);
  monitor.UnregisterMonitor(a);
  EXPECT_EQ(monitor.HooksRegistered(), 0);
  monitor.LogSQL(&sender, mExecute, u"x", u"y");
  EXPECT_TRUE(calls.empty());
}

TEST_F(SQLMonitorTest, OnlyCallbacksRegisteredForTheActionAreCalled) {
  monitor.RegisterMonitor(TOnSQLMonitor::Bind<&Listener::A>(&one), {mExecute});
  // An empty action set is accepted: the entry counts as registered but no action reaches it.
  monitor.RegisterMonitor(TOnSQLMonitor::Bind<&Listener::B>(&one), {});
  const struct {
    TSQLMonitorAction action;
    bool called;
  } cases[] = {
      {mPrepare, false}, {mExecute, true}, {mAfterExecute, false}, {mFetch, false}, {TSQLMonitorAction(9), false}};
  // The value 9 lies outside the four named actions and must match no entry, not even by accident
  // of how the set is stored.
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.action));
    calls.clear();
    monitor.LogSQL(&sender, c.action, u"SELECT :a", u"SELECT ?");
    if (c.called) {
      EXPECT_EQ(calls, (std::vector<Call>{{"1A", &sender, c.action, u"SELECT :a", u"SELECT ?"}}));
    } else {
      EXPECT_TRUE(calls.empty());
    }
  }
}

TEST_F(SQLMonitorTest, CallsInRegistrationOrderAndUnregisteringKeepsTheRestInOrder) {
  monitor.RegisterMonitor(TOnSQLMonitor::Bind<&Listener::A>(&one), all);
  monitor.RegisterMonitor(TOnSQLMonitor::Bind<&Listener::B>(&one), all);
  monitor.RegisterMonitor(TOnSQLMonitor::Bind<&Listener::C>(&one), all);
  monitor.LogSQL(&sender, mFetch, u"s", u"p");
  EXPECT_EQ(Who(), (std::vector<std::string>{"1A", "1B", "1C"}));

  calls.clear();
  // Takes out the middle entry, where a removal that filled the gap carelessly could change the
  // order of the others.
  monitor.UnregisterMonitor(TOnSQLMonitor::Bind<&Listener::B>(&one));
  monitor.LogSQL(&sender, mFetch, u"s", u"p");
  EXPECT_EQ(Who(), (std::vector<std::string>{"1A", "1C"}));
}

// Two objects of one class register the same method; each one's unregistering
// (as its destructor would) removes its own entry, never the other's.
TEST_F(SQLMonitorTest, UnregisteringMatchesTheCodeAndTheObject) {
  monitor.RegisterMonitor(TOnSQLMonitor::Bind<&Listener::A>(&one), all);
  monitor.RegisterMonitor(TOnSQLMonitor::Bind<&Listener::A>(&two), all);
  // Removes the later of two entries with the same method. A search from the front that compared
  // only the method would take out the first one instead.
  monitor.UnregisterMonitor(TOnSQLMonitor::Bind<&Listener::A>(&two));
  monitor.LogSQL(&sender, mPrepare, u"s", u"p");
  EXPECT_EQ(Who(), (std::vector<std::string>{"1A"}));

  calls.clear();
  // The list is now 1A, 2A and the front entry is removed, so a search from the back that compared
  // only the method would fail here.
  monitor.RegisterMonitor(TOnSQLMonitor::Bind<&Listener::A>(&two), all);
  monitor.UnregisterMonitor(TOnSQLMonitor::Bind<&Listener::A>(&one));
  monitor.LogSQL(&sender, mPrepare, u"s", u"p");
  EXPECT_EQ(Who(), (std::vector<std::string>{"2A"}));
}

TEST_F(SQLMonitorTest, TheSameCallbackRegisteredTwiceIsCalledTwice) {
  auto a = TOnSQLMonitor::Bind<&Listener::A>(&one);
  monitor.RegisterMonitor(a, all);
  // The second registration is neither merged with the first nor replaces it. Both sets contain
  // mPrepare, so one report calls the callback twice.
  monitor.RegisterMonitor(a, {mPrepare});
  monitor.LogSQL(&sender, mPrepare, u"s", u"p");
  EXPECT_EQ(Who(), (std::vector<std::string>{"1A", "1A"}));
}

// Callbacks that change the list from inside a report.
struct Meddler {
  TSQLMonitor* monitor;
  Listener* other;
  // Removes entries from the front until none is left, its own included, while the report that
  // called it is still running. The count is checked before each front(), which needs a non-empty
  // list.
  void ClearAll(TObject* s, TSQLMonitorAction a, const String& q, const String& p) {
    calls.push_back({"clear", s, a, q, p});
    while (monitor->HooksRegistered() > 0) monitor->UnregisterMonitor(monitor->FSQLMonitorList.front().OnSQLMonitor);
  }
  void AddMany(TObject* s, TSQLMonitorAction a, const String& q, const String& p) {
    calls.push_back({"add", s, a, q, p});
    // Enough to move the list's storage while the report walks it.
    for (int i = 0; i < 64; ++i) monitor->RegisterMonitor(TOnSQLMonitor::Bind<&Listener::B>(other), {a});
  }
  // Only mPrepare reports again, and it does so with mExecute, so the nesting stops after one
  // level.
  void Nested(TObject* s, TSQLMonitorAction a, const String& q, const String& p) {
    calls.push_back({"nested", s, a, q, p});
    if (a == mPrepare) monitor->LogSQL(s, mExecute, q, p); // same thread: the lock is re-entrant
  }
};

TEST_F(SQLMonitorTest, ACallbackThatEmptiesTheListEndsTheReport) {
  Meddler m{&monitor, &two};
  monitor.RegisterMonitor(TOnSQLMonitor::Bind<&Meddler::ClearAll>(&m), all);
  monitor.RegisterMonitor(TOnSQLMonitor::Bind<&Listener::A>(&one), all);
  monitor.RegisterMonitor(TOnSQLMonitor::Bind<&Listener::B>(&one), all);
  monitor.LogSQL(&sender, mExecute, u"s", u"p");
  // Both listeners were registered for this action, yet neither is called: a running report looks
  // at the list as it is now, not at a copy taken at its start.
  EXPECT_EQ(Who(), (std::vector<std::string>{"clear"}));
  EXPECT_EQ(monitor.HooksRegistered(), 0);
}

TEST_F(SQLMonitorTest, EntriesAddedDuringAReportWaitForTheNextOne) {
  Meddler m{&monitor, &two};
  monitor.RegisterMonitor(TOnSQLMonitor::Bind<&Meddler::AddMany>(&m), {mExecute});
  monitor.RegisterMonitor(TOnSQLMonitor::Bind<&Listener::A>(&one), {mExecute});
  monitor.LogSQL(&sender, mExecute, u"s", u"p");
  EXPECT_EQ(Who(), (std::vector<std::string>{"add", "1A"}));
  // The two first entries and the 64 added ones. The added ones are registered for the running
  // action too, so they would have been called had the report followed the list's new end.
  EXPECT_EQ(monitor.HooksRegistered(), 66);
}

TEST_F(SQLMonitorTest, ACallbackMayReportAgainOnItsOwnThread) {
  Meddler m{&monitor, &two};
  monitor.RegisterMonitor(TOnSQLMonitor::Bind<&Meddler::Nested>(&m), all);
  monitor.LogSQL(&sender, mPrepare, u"s", u"p");
  ASSERT_EQ(calls.size(), 2u);
  // The outer call comes first because Nested records itself before it reports again.
  EXPECT_EQ(calls[0].action, mPrepare);
  EXPECT_EQ(calls[1].action, mExecute);
}

struct Thrower {
  void Fail(TObject*, TSQLMonitorAction, const String&, const String&) { throw EDatabaseError(u"monitor failed"); }
};

TEST_F(SQLMonitorTest, AnErrorFromACallbackStopsTheReportAndReleasesTheLock) {
  Thrower t;
  // One listener stands before the failing callback and one after it, to show that the first is
  // called and the last is not.
  monitor.RegisterMonitor(TOnSQLMonitor::Bind<&Listener::A>(&one), all);
  monitor.RegisterMonitor(TOnSQLMonitor::Bind<&Thrower::Fail>(&t), all);
  monitor.RegisterMonitor(TOnSQLMonitor::Bind<&Listener::C>(&one), all);
  EXPECT_THROW(monitor.LogSQL(&sender, mFetch, u"s", u"p"), EDatabaseError);
  EXPECT_EQ(Who(), (std::vector<std::string>{"1A"}));
  // Another thread can take the lock again.
  bool acquired = false;
  // A second thread is needed because the lock is re-entrant: this thread could take it even if
  // the report had kept it. try_lock gives false in that case, where lock would wait for ever, and
  // the join makes the result ready to read.
  std::thread([&] {
    acquired = monitor.FMonitorLock.try_lock();
    if (acquired) monitor.FMonitorLock.unlock();
  }).join();
  EXPECT_TRUE(acquired);
}

} // namespace
} // namespace quillon
