// What the real driver manager cannot be made to do, through the stand-in:
// a refused free, a refused ODBC version, exact call arguments, awkward names,
// a connect that takes its time.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <thread>

#include "core/Exceptions.h"
#include "core/UnitSections.h"
#include "odbc/ODBCConnection.h"
#include "odbc/ODBCEnvironment.h"
#include "odbc/ODBCError.h"
#include "odbc/ODBCUnit.h"
#include "odbc/SQLMonitor.h"
#include "odbc_test_support.h"

namespace quillon {
namespace {

class FakeEnvironmentTest : public testing::ODBCTableTest {
protected:
  void SetUp() override {
    fake = &LoadFake();
    environment = std::make_unique<TODBCEnvironment>(nullptr);
  }
  void TearDown() override {
    // The record is touched only while a library is loaded, because a start-up test can end with
    // it unloaded. Clearing the switch comes before the reset, so that a test which stopped early
    // does not have its environment destroyed with frees still refused.
    if (odbc::ODBCLibraryHandle()) fake->failFreeEnv = 0;
    environment.reset();
    ODBCTableTest::TearDown();
  }
  // Appends one record. Over-long texts are cut to the field and still terminated. The native code
  // is not set, which is why the expected messages below show 0.
  void AddDiag(const char* state, const char* text) {
    FakeODBCDiag& d = fake->diag[fake->diagCount++];
    std::snprintf(d.state, sizeof d.state, "%s", state);
    std::snprintf(d.text, sizeof d.text, "%s", text);
  }

  FakeODBCState* fake = nullptr;
  std::unique_ptr<TODBCEnvironment> environment;
};

TEST_F(FakeEnvironmentTest, RepeatedOpenAndCloseMakeNoFurtherCalls) {
  environment->Open();
  environment->Open();
  // The second Open found the environment active, so there is one allocation and one version
  // setting for two calls.
  EXPECT_EQ(fake->allocHandleCalls, 1);
  EXPECT_EQ(fake->setEnvAttrCalls, 1);
  EXPECT_EQ(fake->lastAttribute, SQL_ATTR_ODBC_VERSION);
  EXPECT_EQ(fake->lastAttributeValue, SQL_OV_ODBC3);
  environment->Close();
  environment->Close();
  EXPECT_EQ(fake->freeHandleCalls, 1);
  EXPECT_EQ(fake->allocHandleCalls, 1);
}

TEST_F(FakeEnvironmentTest, AFailedFreeRaisesAndLeavesTheEnvironmentActive) {
  environment->Open();
  // Both the switch and the record have to be in place before Close, since the error collects its
  // diagnostics while it is being made.
  fake->failFreeEnv = 1;
  AddDiag("HY010", "[Fake]Function sequence error");
  try {
    environment->Close();
    FAIL() << "a refused free went unnoticed";
  } catch (const EODBCError& e) {
    EXPECT_EQ(e.Message(), u"[Fake]Function sequence error\r\nSQLSTATE : HY010\r\nNative error code: 0\r\n");
  }
  // The handle is kept after a refused free; without it the second Close below would have nothing
  // to free.
  EXPECT_TRUE(environment->Active());
  EXPECT_NE(environment->Handle(), nullptr);

  fake->failFreeEnv = 0;
  environment->Close();
  EXPECT_FALSE(environment->Active());
}

TEST_F(FakeEnvironmentTest, ARefusedVersionFreesTheHandleAndALaterOpenTriesAgain) {
  fake->failSetEnvAttr = 1;
  AddDiag("HY024", "[Fake]Invalid attribute value");
  try {
    environment->Open();
    FAIL() << "a refused ODBC version went unnoticed";
  } catch (const EODBCError& e) {
    ASSERT_EQ(e.Count(), 1); // read from the handle before it was freed
    EXPECT_EQ(e.DiagRecs(0).SQLState(), u"HY024");
  }
  EXPECT_FALSE(environment->Active());
  EXPECT_EQ(environment->Handle(), nullptr);
  // This one free belongs to the failed Open, which gives back the handle it had just allocated.
  // No Close has been called.
  EXPECT_EQ(fake->freeHandleCalls, 1);

  fake->failSetEnvAttr = 0;
  environment->Open();
  EXPECT_TRUE(environment->Active());
  // Counters run on from the failed attempt: one allocation there and one here make 2. The Close
  // below likewise brings the frees to 2.
  EXPECT_EQ(fake->allocHandleCalls, 2);
  EXPECT_EQ(fake->setEnvAttrCalls, 2);
  environment->Close();
  EXPECT_EQ(fake->freeHandleCalls, 2);
}

// The application's exception handler, as a test sees it.
struct HandlerSpy {
  TObject* sender = nullptr;
  String message;
  void Handle(TObject* s) {
    sender = s;
    try {
      // Rethrows the exception being handled to learn its type and text. This works only when the
      // handler is called from inside a catch block; with no current exception, `throw;` would end
      // the program.
      throw;
    } catch (const std::exception& e) {
      message = ExceptionMessage(e);
    }
  }
};

TEST_F(FakeEnvironmentTest, AtDesignTimeAStoredStateThatCannotOpenGoesToTheApplication) {
  HandlerSpy spy;
  // The handler is a global that points at the local spy, so it is cleared again below before the
  // spy goes out of scope.
  ApplicationHandleException = TNotifyEvent::Bind<&HandlerSpy::Handle>(&spy);
  fake->failSetEnvAttr = 1;
  AddDiag("HY024", "[Fake]Invalid attribute value");
  TComponent form(nullptr);
  auto* designed = new TODBCEnvironment(&form);
  auto* after = new TODBCEnvironment(&form); // loaded after the failing one
  designed->SetDesigning(true);
  // One property description serves both objects, as they are of the same class.
  const TPropInfo* active = FindPropInfo(*designed, "Active");
  EXPECT_NO_THROW(LoadStoredSettings(form, [&] {
    SetPropValue(*designed, *active, u"True");
    SetPropValue(*after, *active, u"False");
  }));
  ApplicationHandleException = TNotifyEvent();
  EXPECT_EQ(spy.sender, designed);
  EXPECT_EQ(spy.message, u"[Fake]Invalid attribute value\r\nSQLSTATE : HY024\r\nNative error code: 0\r\n");
  EXPECT_FALSE(designed->Active());
  EXPECT_FALSE(after->IsLoading()); // loading went on

  // At run time the same error reaches the code that loads.
  designed->SetDesigning(false);
  // The version is still refused and the diagnostic still stored, so the same load fails again;
  // only the designing flag differs.
  EXPECT_THROW(LoadStoredSettings(*designed, [&] { SetPropValue(*designed, *active, u"True"); }), EODBCError);
}

TEST_F(FakeEnvironmentTest, DataSourceListingAsksWithTheRightDirectionsAndBuffers) {
  environment->Open();
  fake->sources[0][0] = "Plain";
  fake->sources[0][1] = "Tab\there";
  fake->sources[1][0] = "Comma,Name";
  fake->sources[1][1] = "";
  fake->sources[2][0] = "Quote\"d";
  fake->sources[2][1] = "NoBlanks";
  fake->sourceCount = 3;
  // Each item is name, comma, description. A part holding a tab, comma or quote is put in quotes
  // and its inner quotes are doubled, so Quote"d becomes "Quote""d". An empty description leaves
  // just the trailing comma.
  const std::vector<String> expected = {u"Plain,\"Tab\there\"", u"\"Comma,Name\",", u"\"Quote\"\"d\",NoBlanks"};
  const struct {
    const char* name;
    TODBCDataSourceType type;
    int first;
  } cases[] = {{"dsUser", dsUser, SQL_FETCH_FIRST_USER},
               {"dsSystem", dsSystem, SQL_FETCH_FIRST_SYSTEM},
               {"dsAny", dsAny, SQL_FETCH_FIRST}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Restarts the recording, so that directions[0] is this case's first call and not one left
    // from the case before.
    fake->directionCount = 0;
    TStringList list;
    environment->GetDataSourceNames(c.type, list);
    EXPECT_EQ(list.Items(), expected);
    ASSERT_EQ(fake->directionCount, 4); // three sources and the end
    EXPECT_EQ(fake->directions[0], c.first);
    for (int i = 1; i < 4; ++i) EXPECT_EQ(fake->directions[i], SQL_FETCH_NEXT);
    EXPECT_EQ(fake->nameBufferLength, 32);
    EXPECT_EQ(fake->descriptionBufferLength, 256);
  }
  fake->dataSourcesCalls = 0;
  TStringList list;
  // The old entry shows that the list is emptied even for dsFile, which makes no call to the
  // driver manager.
  list.Add(u"left over");
  environment->GetDataSourceNames(dsFile, list);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(fake->dataSourcesCalls, 0);
}

// A connect that takes long (a slow server, a network time-out) holds its own
// connection only: the environment's other users do not wait for it.
TEST_F(FakeEnvironmentTest, AConnectInProgressDoesNotHoldTheEnvironment) {
  environment->Open();
  TODBCConnection slow(nullptr), other(nullptr);
  slow.SetEnvironment(environment.get());
  __atomic_store_n(&fake->holdConnect, 1, __ATOMIC_SEQ_CST);
  auto connecting = std::async(std::launch::async, [&] { slow.Open(); });
  // Has to run on every way out. The future of std::async waits in its destructor for its thread,
  // so leaving with the connect still held would hang the test.
  auto release = [&] { __atomic_store_n(&fake->holdConnect, 0, __ATOMIC_SEQ_CST); };

  const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (__atomic_load_n(&fake->connectsStarted, __ATOMIC_SEQ_CST) == 0 && std::chrono::steady_clock::now() < bound)
    std::this_thread::yield();
  if (__atomic_load_n(&fake->connectsStarted, __ATOMIC_SEQ_CST) == 0) {
    release();
    FAIL() << "the connect never reached the driver manager";
  }

  auto others = std::async(std::launch::async, [&] {
    TStringList drivers;
    environment->GetDriverNames(drivers);
    // Attaching changes the environment's list of connections, so it would wait if the connect
    // held the environment. With `slow` already attached the count is 2.
    other.SetEnvironment(environment.get());
    const int count = environment->ConnectionCount();
    other.SetEnvironment(nullptr);
    return count;
  });
  const bool waited = others.wait_for(std::chrono::seconds(10)) != std::future_status::ready;
  // Released before the checks, so that both threads can finish even if the second one did wait.
  release();
  EXPECT_FALSE(waited) << "the environment was held for the whole connect";
  EXPECT_EQ(others.get(), 2);
  // Also rethrows here whatever slow.Open threw on its own thread.
  connecting.get();
  EXPECT_TRUE(slow.Connected());
  slow.Close();
}

TEST_F(FakeEnvironmentTest, AFailingStartUpLeavesNothingBehind) {
  environment.reset();
  fake->failSetEnvAttr = 1;
  EXPECT_THROW(UnitSections units({kODBCUnit}), EODBCError);
  EXPECT_EQ(DefaultODBCEnvironment, nullptr);
  EXPECT_EQ(DefaultSQLMonitor, nullptr);
  // The failed start-up has unloaded the library as well, so `fake` must not be followed from here
  // on; TearDown checks for this.
  EXPECT_EQ(odbc::ODBCLibraryHandle(), nullptr);
}

TEST_F(FakeEnvironmentTest, AMissingDriverManagerStopsTheStartUp) {
  environment.reset();
  odbc::UnloadODBCLibrary();
  odbc::SetODBCLibraryName(testing::BesideTestProgram("quillon-no-such-odbc-library"), false);
  EXPECT_THROW(UnitSections units({kODBCUnit}), EDatabaseError);
  EXPECT_EQ(DefaultODBCEnvironment, nullptr);
  EXPECT_EQ(DefaultSQLMonitor, nullptr);
}

} // namespace
} // namespace quillon
