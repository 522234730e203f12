// The exit code a service built on the framework leaves with the manager when
// it stops: none for a stop that was asked for; for a start that failed, the
// system error code of the failed call or ERROR_SERVICE_SPECIFIC_ERROR with
// the framework's own code, so that the manager, sc query and the recovery
// actions see a failure and not a clean stop. The service is a probe of its
// own (tests/service/helpers/exit_probe.cpp) under wine's manager.
#include <gtest/gtest.h>

#include "e2e.h"
#include "service/Service.h"

using namespace quillon;
using namespace quillon::e2e;

namespace {

const String kProbe = u"QuillonExitProbe";

win::unique_schandle OpenProbe(const win::unique_schandle& manager) {
  return win::unique_schandle(::OpenServiceW(manager.get(), W(kProbe), SERVICE_ALL_ACCESS));
}

SERVICE_STATUS ProbeStatus() {
  SERVICE_STATUS st{};
  auto manager = OpenManager();
  auto probe = OpenProbe(manager);
  if (probe) ::QueryServiceStatus(probe.get(), &st);
  return st;
}

bool WaitProbeState(DWORD state) {
  return WaitFor([state] { return ProbeStatus().dwCurrentState == state; });
}

class ExitCodes : public ::testing::Test {
protected:
  void SetUp() override { Remove(); }
  void TearDown() override { Remove(); }

  static void Remove() {
    auto manager = OpenManager();
    auto probe = OpenProbe(manager);
    if (!probe) return;
    SERVICE_STATUS st{};
    if (::QueryServiceStatus(probe.get(), &st) && st.dwCurrentState != SERVICE_STOPPED) {
      ::ControlService(probe.get(), SERVICE_CONTROL_STOP, &st);
      WaitProbeState(SERVICE_STOPPED);
    }
    ::DeleteService(probe.get());
    probe.reset();
    WaitFor([&] { return !OpenProbe(manager); }, 5000);
  }

  static void Register(const String& mode) {
    String exe = u"Z:" + FromUtf8(QUILLON_EXIT_PROBE_PATH);
    for (char16_t& c : exe)
      if (c == u'/') c = u'\\';
    const String path = u"\"" + exe + u"\" " + kProbe + u" " + mode;
    auto manager = OpenManager();
    ASSERT_TRUE(manager);
    win::unique_schandle probe(::CreateServiceW(manager.get(), W(kProbe), W(kProbe), SERVICE_ALL_ACCESS,
                                                SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                                W(path), nullptr, nullptr, nullptr, nullptr, nullptr));
    ASSERT_TRUE(probe) << ::GetLastError();
    ASSERT_TRUE(::StartServiceW(probe.get(), 0, nullptr)) << ::GetLastError();
  }
};

TEST_F(ExitCodes, AStopAskedForIsCleanAFailedStartIsNot) {
  struct Case {
    const char* name;
    String mode;
    DWORD win32, specific;
  };
  const Case cases[] = {
      {"stopped when asked", u"starts", NO_ERROR, 0},
      {"start handler raises", u"raises", ERROR_SERVICE_SPECIFIC_ERROR, DWORD(svc::ServiceExitCode::StartFailed)},
      {"start handler refuses", u"refuses", ERROR_SERVICE_SPECIFIC_ERROR, DWORD(svc::ServiceExitCode::StartRefused)},
      {"a system call fails in the start", u"oserror", ERROR_ACCESS_DENIED, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Register(c.mode);
    if (c.win32 == NO_ERROR) {
      ASSERT_TRUE(WaitProbeState(SERVICE_RUNNING));
      EXPECT_EQ(ProbeStatus().dwWin32ExitCode, DWORD(NO_ERROR)) << "a running service reports no error";
      auto manager = OpenManager();
      auto probe = OpenProbe(manager);
      SERVICE_STATUS st{};
      ASSERT_TRUE(::ControlService(probe.get(), SERVICE_CONTROL_STOP, &st));
    }
    ASSERT_TRUE(WaitProbeState(SERVICE_STOPPED));
    const SERVICE_STATUS st = ProbeStatus();
    EXPECT_EQ(st.dwWin32ExitCode, c.win32);
    EXPECT_EQ(st.dwServiceSpecificExitCode, c.specific);
    Remove();
  }
}

} // namespace
