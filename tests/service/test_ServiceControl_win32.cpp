// The description and recovery a service is given after its installation:
// what the call to the manager is asked (through a recorder in the place of
// ChangeServiceConfig2W, since wine's manager does not answer for recovery),
// how a refusal is reported, and what the manager keeps of the real call.
#include <gtest/gtest.h>

#include <vector>

#include "e2e.h"
#include "service/ServiceControl.h"

using namespace quillon;
using namespace quillon::e2e;

namespace {

const String kProbe = u"QuillonSettingsProbe";

// One recorded call: its level and what it asked, as text.
struct Call {
  DWORD level;
  std::string asked;
};
std::vector<Call> calls;
DWORD refusedLevel = 0; // the level the recorder refuses (0: none)

BOOL WINAPI Recorder(SC_HANDLE service, DWORD level, LPVOID info) {
  std::string asked = service ? "" : "no service handle; ";
  if (level == SERVICE_CONFIG_DESCRIPTION) {
    auto* d = static_cast<SERVICE_DESCRIPTIONW*>(info);
    asked += d->lpDescription ? ToUtf8(FromW(d->lpDescription)) : "<null>";
  } else if (level == SERVICE_CONFIG_FAILURE_ACTIONS) {
    auto* f = static_cast<SERVICE_FAILURE_ACTIONSW*>(info);
    ServiceRecovery r;
    r.resetSeconds = f->dwResetPeriod;
    // Null leaves the manager's message and command as they are; an empty
    // text would clear them.
    if (f->lpRebootMsg) asked += "a reboot message given; ";
    if (f->lpCommand) asked += "a command given; ";
    r.actions.assign(f->lpsaActions, f->lpsaActions + f->cActions);
    asked += Describe(r);
  } else if (level == SERVICE_CONFIG_FAILURE_ACTIONS_FLAG) {
    auto* f = static_cast<SERVICE_FAILURE_ACTIONS_FLAG*>(info);
    asked += f->fFailureActionsOnNonCrashFailures ? "also on a stop with an exit code" : "only on a crash";
  }
  calls.push_back({level, asked});
  if (level == refusedLevel) {
    ::SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return TRUE;
}

class ServiceSettings : public ::testing::Test {
protected:
  void SetUp() override {
    calls.clear();
    refusedLevel = 0;
    RemoveProbe();
    auto manager = OpenManager();
    ASSERT_TRUE(manager);
    win::unique_schandle probe(::CreateServiceW(
        manager.get(), W(kProbe), W(kProbe), SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
        SERVICE_ERROR_NORMAL, L"C:\\windows\\system32\\cmd.exe", nullptr, nullptr, nullptr, nullptr, nullptr));
    ASSERT_TRUE(probe) << ::GetLastError();
  }
  void TearDown() override {
    RemoveProbe();
    if (replaced_) (void)svc::ReplaceChangeServiceConfig2(system_);
  }

  void UseRecorder() {
    system_ = svc::ReplaceChangeServiceConfig2(&Recorder);
    replaced_ = true;
  }
  static win::unique_schandle OpenProbe(const win::unique_schandle& manager) {
    return win::unique_schandle(::OpenServiceW(manager.get(), W(kProbe), SERVICE_ALL_ACCESS));
  }
  static void RemoveProbe() {
    auto manager = OpenManager();
    auto probe = OpenProbe(manager);
    if (probe) ::DeleteService(probe.get());
  }

private:
  svc::TChangeServiceConfig2 system_ = nullptr;
  bool replaced_ = false;
};

TEST_F(ServiceSettings, AsksForTheDescriptionTheRecoveryAndTheFlagAndReportsARefusal) {
  UseRecorder();
  const std::string recovery = kQuillonRecovery;
  struct Case {
    const char* name;
    DWORD refused;
    bool result;
  } cases[] = {
      {"all taken", 0, true},
      {"description refused", SERVICE_CONFIG_DESCRIPTION, false},
      {"recovery refused", SERVICE_CONFIG_FAILURE_ACTIONS, false},
      {"flag refused", SERVICE_CONFIG_FAILURE_ACTIONS_FLAG, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    calls.clear();
    refusedLevel = c.refused;
    EXPECT_EQ(svc::SetServiceDescriptionAndRecovery(kProbe, u"Probe's description, ação"), c.result);
    // A refusal does not keep the later settings from being asked for.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].level, DWORD(SERVICE_CONFIG_DESCRIPTION));
    EXPECT_EQ(calls[0].asked, "Probe's description, ação");
    EXPECT_EQ(calls[1].level, DWORD(SERVICE_CONFIG_FAILURE_ACTIONS));
    EXPECT_EQ(calls[1].asked, recovery);
    EXPECT_EQ(calls[2].level, DWORD(SERVICE_CONFIG_FAILURE_ACTIONS_FLAG));
    EXPECT_EQ(calls[2].asked, "also on a stop with an exit code");
  }
}

TEST_F(ServiceSettings, AServiceThatCannotBeOpenedIsReportedWithoutACall) {
  UseRecorder();
  EXPECT_FALSE(svc::SetServiceDescriptionAndRecovery(u"QuillonNoSuchService", u"text"));
  EXPECT_TRUE(calls.empty());
}

TEST_F(ServiceSettings, TheManagerKeepsWhatItIsGiven) {
  const bool allTaken = svc::SetServiceDescriptionAndRecovery(kProbe, u"Probe's description");
  auto manager = OpenManager();
  auto probe = OpenProbe(manager);
  ASSERT_TRUE(probe);
  EXPECT_EQ(ReadServiceDescription(probe.get()), u"Probe's description");
  if (!allTaken) {
    // wine's manager knows no failure-actions flag; Windows takes it.
    SERVICE_FAILURE_ACTIONS_FLAG flag{TRUE};
    EXPECT_FALSE(::ChangeServiceConfig2W(probe.get(), SERVICE_CONFIG_FAILURE_ACTIONS_FLAG, &flag));
    GTEST_LOG_(INFO) << "this service manager refuses the failure-actions flag: error " << ::GetLastError();
  }
  // wine's manager takes the recovery but does not answer for it; Windows'
  // gives it back.
  const ServiceRecovery recovery = ReadServiceRecovery(probe.get());
  if (recovery.error == ERROR_INVALID_LEVEL) {
    GTEST_LOG_(INFO) << "this service manager does not answer for recovery actions";
  } else {
    EXPECT_TRUE(allTaken);
    EXPECT_EQ(recovery.error, 0u);
    EXPECT_EQ(Describe(recovery), kQuillonRecovery);
    SERVICE_FAILURE_ACTIONS_FLAG flag{FALSE};
    DWORD needed = 0;
    EXPECT_TRUE(::QueryServiceConfig2W(probe.get(), SERVICE_CONFIG_FAILURE_ACTIONS_FLAG, reinterpret_cast<BYTE*>(&flag),
                                       sizeof flag, &needed));
    EXPECT_TRUE(flag.fFailureActionsOnNonCrashFailures);
  }
}

} // namespace
