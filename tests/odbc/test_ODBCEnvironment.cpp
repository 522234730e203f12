// The environment against the real driver manager (unixODBC natively, wine's
// odbc32.dll under wine) with the test-local SQLite3 registrations.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "core/UnitSections.h"
#include "odbc/ODBCConnection.h"
#include "odbc/ODBCEnvironment.h"
#include "odbc/ODBCError.h"
#include "odbc/ODBCUnit.h"
#include "odbc/SQLMonitor.h"
#include "odbc_test_support.h"

namespace quillon {
namespace {

std::vector<String> Lines(const TStringList& list) { return list.Items(); }

class EnvironmentTest : public testing::ODBCTableTest {
protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("ODBCSYSINI"), nullptr) << "the test ODBC registrations are not in the environment";
    environment = std::make_unique<TODBCEnvironment>(nullptr);
  }
  void TearDown() override {
    connections.clear();
    environment.reset();
    ODBCTableTest::TearDown();
  }

  // A connection to the SQLite3 user data source, registered with `environment`.
  TODBCConnection& AddConnection(const char16_t* name) {
    connections.push_back(std::make_unique<TODBCConnection>(nullptr));
    TODBCConnection& c = *connections.back();
    c.SetName(name);
    c.SetConnectionString(u"DSN=QuillonUser");
    c.SetEnvironment(environment.get());
    c.AfterDisconnect = TNotifyEvent::Bind<&EnvironmentTest::Disconnected>(this);
    return c;
  }
  void Disconnected(TObject* sender) { disconnected.push_back(static_cast<TComponent*>(sender)->Name()); }

  int32_t OdbcVersion() {
    SQLINTEGER version = 0;
    environment->GetAttribute(SQL_ATTR_ODBC_VERSION, &version, 0, nullptr);
    return int32_t(version);
  }

  std::unique_ptr<TODBCEnvironment> environment;
  std::vector<std::unique_ptr<TODBCConnection>> connections;
  std::vector<String> disconnected;
};

TEST_F(EnvironmentTest, OpenDeclaresOdbc3AndBothTransitionsAreIdempotent) {
  EXPECT_FALSE(environment->Active());
  EXPECT_EQ(environment->Handle(), nullptr);
  environment->Open();
  ASSERT_TRUE(environment->Active());
  const ODBCHandle handle = environment->Handle();
  environment->SetActive(true);
  EXPECT_EQ(environment->Handle(), handle);
  EXPECT_EQ(OdbcVersion(), SQL_OV_ODBC3);
  environment->Close();
  EXPECT_FALSE(environment->Active());
  environment->Close();
  EXPECT_FALSE(environment->Active());
}

TEST_F(EnvironmentTest, ListsTheRegisteredDataSourcesInCommaTextForm) {
  environment->Open();
  const std::vector<String> user = {u"QuillonUser,\"SQLite3 Driver\"", u"Bare,"};
  const std::vector<String> system = {u"\"Quillon \"\"System\"\", DSN\",\"Quillon \"\"Quoted\"\", Driver\"",
                                      u"QuillonSystem,\"SQLite3 Driver\""};
  std::vector<String> any = user;
  any.insert(any.end(), system.begin(), system.end());
  const struct {
    const char* name;
    TODBCDataSourceType type;
    std::vector<String> expected;
  } cases[] = {{"dsUser", dsUser, user}, {"dsSystem", dsSystem, system}, {"dsAny", dsAny, any}, {"dsFile", dsFile, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TStringList list;
    list.Add(u"left over");
    environment->GetDataSourceNames(c.type, list);
    EXPECT_EQ(Lines(list), c.expected);
  }
}

TEST_F(EnvironmentTest, ListsTheInstalledDrivers) {
  environment->Open();
  TStringList list;
  environment->GetDriverNames(list);
  EXPECT_EQ(Lines(list), (std::vector<String>{u"SQLite3 Driver", u"Quillon \"Quoted\", Driver"}));
}

TEST_F(EnvironmentTest, AnInactiveEnvironmentListsNothingAndRefusesAttributes) {
  TStringList list;
  list.Add(u"left over");
  environment->GetDataSourceNames(dsAny, list);
  EXPECT_EQ(list.Count(), 0);
  list.Add(u"left over");
  environment->GetDriverNames(list);
  EXPECT_EQ(list.Count(), 0);

  SQLINTEGER value = SQL_OV_ODBC3;
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass == 0 ? "GetAttribute" : "SetAttribute");
    try {
      if (pass == 0) environment->GetAttribute(SQL_ATTR_ODBC_VERSION, &value, 0, nullptr);
      else environment->SetAttribute(SQL_ATTR_ODBC_VERSION, &value, 0);
      FAIL() << "no error";
    } catch (const EODBCError&) {
      FAIL() << "reached the driver manager";
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(e.Message(), u"Cannot perform this operation on an inactive environment");
    }
  }
}

TEST_F(EnvironmentTest, AnInvalidAttributeCarriesTheDriverManagersRecord) {
  environment->Open();
  try {
    environment->SetAttribute(9999, nullptr, 0);
    FAIL() << "the driver manager accepted attribute 9999";
  } catch (const EODBCError& e) {
    EXPECT_EQ(e.RetCode(), SQL_ERROR);
    ASSERT_EQ(e.Count(), 1);
    EXPECT_EQ(e.DiagRecs(0).SQLState(), u"HY092");
    EXPECT_EQ(e.DiagRecs(0).ErrorMsg(), u"[unixODBC][Driver Manager]Invalid attribute/option identifier");
    EXPECT_EQ(e.Message(), u"[unixODBC][Driver Manager]Invalid attribute/option identifier\r\n"
                           u"SQLSTATE : HY092\r\nNative error code: 0\r\n");
  }
  EXPECT_TRUE(environment->Active());
}

TEST_F(EnvironmentTest, AttributesCannotChangeWhileAConnectionIsConnected) {
  environment->Open();
  TODBCConnection& first = AddConnection(u"First");
  TODBCConnection& second = AddConnection(u"Second");
  second.Open();
  ASSERT_TRUE(second.Connected());
  EXPECT_FALSE(first.Connected());
  try {
    environment->SetAttribute(SQL_ATTR_ODBC_VERSION, reinterpret_cast<void*>(uintptr_t(SQL_OV_ODBC2)), 0);
    FAIL() << "an attribute changed under a connected connection";
  } catch (const EODBCError&) {
    FAIL() << "reached the driver manager";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), u"Cannot perform this operation while at least one connection is active");
  }
  EXPECT_EQ(OdbcVersion(), SQL_OV_ODBC3);

  // With every connection disconnected the driver manager takes it.
  second.Close();
  environment->SetAttribute(SQL_ATTR_ODBC_VERSION, reinterpret_cast<void*>(uintptr_t(SQL_OV_ODBC2)), 0);
  EXPECT_EQ(OdbcVersion(), SQL_OV_ODBC2);
}

TEST_F(EnvironmentTest, ClosingDisconnectsConnectedConnectionsLastFirstAndKeepsThemRegistered) {
  environment->Open();
  TODBCConnection& a = AddConnection(u"A");
  TODBCConnection& b = AddConnection(u"B");
  TODBCConnection& c = AddConnection(u"C");
  a.Open();
  c.Open();
  ASSERT_TRUE(a.Connected() && c.Connected());
  EXPECT_FALSE(b.Connected());

  environment->Close();
  EXPECT_EQ(disconnected, (std::vector<String>{u"C", u"A"}));
  EXPECT_FALSE(environment->Active());
  EXPECT_FALSE(a.Connected() || b.Connected() || c.Connected());
  EXPECT_EQ(environment->ConnectionCount(), 3);
  EXPECT_EQ(environment->GetConnection(0), &a);
}

TEST_F(EnvironmentTest, CloseConnectionsDisconnectsFirstToLastAndStaysOpen) {
  environment->Open();
  TODBCConnection& a = AddConnection(u"A");
  AddConnection(u"B");
  TODBCConnection& c = AddConnection(u"C");
  a.Open();
  c.Open();
  environment->CloseConnections();
  EXPECT_EQ(disconnected, (std::vector<String>{u"A", u"C"}));
  EXPECT_TRUE(environment->Active());
}

TEST_F(EnvironmentTest, AConnectedConnectionCannotMoveAndDestructionDetachesTheRest) {
  environment->Open();
  TODBCEnvironment other(nullptr);
  other.Open();
  TODBCConnection& a = AddConnection(u"A");
  TODBCConnection& b = AddConnection(u"B");
  a.Open();
  try {
    a.SetEnvironment(&other);
    FAIL() << "an open connection moved";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), u"Cannot perform this operation on an open connection");
  }
  EXPECT_EQ(a.Environment(), environment.get());
  EXPECT_EQ(environment->ConnectionCount(), 2);
  EXPECT_EQ(other.ConnectionCount(), 0);

  b.SetEnvironment(&other);
  EXPECT_EQ(environment->ConnectionCount(), 1);
  ASSERT_EQ(other.ConnectionCount(), 1);
  EXPECT_EQ(other.GetConnection(0), &b);
  EXPECT_THROW(other.GetConnection(1), EListError);

  // Destroying the environment disconnects and detaches what it still has.
  environment.reset();
  EXPECT_FALSE(a.Connected());
  EXPECT_EQ(a.Environment(), nullptr);
  EXPECT_EQ(b.Environment(), &other);
}

TEST_F(EnvironmentTest, AFailedConnectCarriesTheDriverManagersRecordAndLeavesNoHandle) {
  environment->Open();
  TODBCConnection& c = AddConnection(u"Nowhere");
  c.SetConnectionString(u"DSN=QuillonNoSuchSource");
  try {
    c.Open();
    FAIL() << "connected to a data source that does not exist";
  } catch (const EODBCError& e) {
    ASSERT_GE(e.Count(), 1);
    EXPECT_EQ(e.DiagRecs(0).SQLState(), u"IM002");
  }
  EXPECT_FALSE(c.Connected());
  EXPECT_EQ(c.Handle(), nullptr);
}

TEST_F(EnvironmentTest, AStoredActiveOpensOnlyWhenLoadingHasFinished) {
  const TPropInfo* active = FindPropInfo(*environment, "Active");
  ASSERT_NE(active, nullptr);
  LoadStoredSettings(*environment, [&] {
    SetPropValue(*environment, *active, u"True");
    EXPECT_FALSE(environment->Active());
  });
  EXPECT_TRUE(environment->Active());
  EXPECT_EQ(GetPropValue(*environment, *active), u"True");
}

// Closing an environment takes its lock and then each connection's; moving a
// connection takes the environments' locks before the connection's. With the
// opposite orders these two threads would deadlock within a few rounds.
TEST_F(EnvironmentTest, ClosingAndMovingConnectionsOnTwoThreadsDoNotDeadlock) {
  environment->Open();
  TODBCEnvironment other(nullptr);
  other.Open();
  TODBCConnection& moving = AddConnection(u"Moving");
  AddConnection(u"Staying");

  // Each side goes on until both have done enough rounds to overlap.
  constexpr int kRounds = 300;
  std::atomic<int> closes{0}, moves{0};
  auto closer = std::async(std::launch::async, [&] {
    while (closes < kRounds || moves < kRounds) {
      environment->Close();
      environment->Open();
      environment->CloseConnections();
      ++closes;
    }
  });
  auto mover = std::async(std::launch::async, [&] {
    while (closes < kRounds || moves < kRounds) {
      moving.SetEnvironment(moves % 2 ? environment.get() : &other);
      ++moves;
    }
  });
  const auto deadline = std::chrono::seconds(60);
  if (closer.wait_for(deadline) != std::future_status::ready || mover.wait_for(deadline) != std::future_status::ready) {
    ADD_FAILURE() << "the two threads deadlocked after " << closes << " closes and " << moves << " moves";
    std::_Exit(1); // the blocked threads cannot be joined
  }
  closer.get();
  mover.get();
  EXPECT_EQ(environment->ConnectionCount() + other.ConnectionCount(), 2);
  moving.SetEnvironment(nullptr);
}

TEST_F(EnvironmentTest, TheStartUpSectionOpensTheDefaultEnvironmentAndShutDownUndoesIt) {
  environment.reset();
  odbc::UnloadODBCLibrary();
  {
    UnitSections units{kODBCUnit};
    ASSERT_NE(DefaultODBCEnvironment, nullptr);
    EXPECT_EQ(DefaultODBCEnvironment->Name(), u"Default");
    EXPECT_TRUE(DefaultODBCEnvironment->Active());
    ASSERT_NE(DefaultSQLMonitor, nullptr);
    EXPECT_EQ(DefaultSQLMonitor->HooksRegistered(), 0);

    // A connection without an environment works under the default one.
    TODBCConnection c(nullptr);
    c.SetConnectionString(u"DSN=QuillonUser");
    c.Open();
    EXPECT_EQ(c.Environment(), DefaultODBCEnvironment);
    EXPECT_EQ(DefaultODBCEnvironment->ConnectionCount(), 1);
    c.Close();
  }
  EXPECT_EQ(DefaultODBCEnvironment, nullptr);
  EXPECT_EQ(DefaultSQLMonitor, nullptr);
  EXPECT_EQ(odbc::ODBCLibraryHandle(), nullptr);
}

} // namespace
} // namespace quillon
