#include "ServiceSettings.h"

#include <vector>

#include "SetupLog.h"
#include "app/Product.h"
#include "core/WinHandles.h"
#include "service/ServiceControl.h"

namespace quillon::setup {

namespace {

String NotAnswered(DWORD error) { return u"not answered by the service manager (error " + UIntToStr(error) + u")"; }

String DescribeRecovery(SC_HANDLE service) {
  DWORD error = 0;
  std::vector<BYTE> buf = svc::TryQueryServiceConfig2(service, SERVICE_CONFIG_FAILURE_ACTIONS, error);
  if (buf.size() < sizeof(SERVICE_FAILURE_ACTIONSW)) return NotAnswered(error);
  auto* f = reinterpret_cast<const SERVICE_FAILURE_ACTIONSW*>(buf.data());
  String text = u"reset after " + UIntToStr(f->dwResetPeriod) + u" s:";
  for (DWORD i = 0; f->lpsaActions && i < f->cActions; ++i) {
    const SC_ACTION& a = f->lpsaActions[i];
    text += i ? u", " : u" ";
    text += a.Type == SC_ACTION_RESTART ? u"restart after " + UIntToStr(a.Delay) + u" ms"
            : a.Type == SC_ACTION_NONE  ? String(u"none")
                                        : u"action " + UIntToStr(a.Type);
  }
  return text;
}

String DescribeFlag(SC_HANDLE service) {
  DWORD error = 0;
  std::vector<BYTE> buf = svc::TryQueryServiceConfig2(service, SERVICE_CONFIG_FAILURE_ACTIONS_FLAG, error);
  if (buf.size() < sizeof(SERVICE_FAILURE_ACTIONS_FLAG)) return NotAnswered(error);
  return reinterpret_cast<const SERVICE_FAILURE_ACTIONS_FLAG*>(buf.data())->fFailureActionsOnNonCrashFailures
             ? u"also on a stop with an exit code"
             : u"only when the process ends without reporting stopped";
}

} // namespace

UINT ConfigureService(MSIHANDLE install) {
  const bool set = svc::SetServiceDescriptionAndRecovery(app::product::kName, app::product::kServiceDescription);
  LogLine(install, set ? u"QuillonSetup: the description and the recovery of the service Quillon are set."
                       : u"QuillonSetup: the service manager refused the description or the recovery of the service "
                         u"Quillon; the service runs without them.");
  win::unique_schandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  win::unique_schandle service(manager ? ::OpenServiceW(manager.get(), L"Quillon", SERVICE_QUERY_CONFIG) : nullptr);
  if (!service) return ERROR_SUCCESS;
  LogLine(install, u"QuillonSetup: the service's recovery: " + DescribeRecovery(service.get()) +
                       u"; failure actions: " + DescribeFlag(service.get()) + u".");
  return ERROR_SUCCESS;
}

} // namespace quillon::setup
