// A service built on the service framework whose start handler does what its
// command line asks, for the exit codes the framework reports to the manager:
//   starts    starts and runs until stopped
//   raises    the start handler raises a plain exception
//   oserror   the start handler raises the system error 5 (access denied)
//   refuses   the start handler answers "not started"
#include <string>

#include "core/Exceptions.h"
#include "service/Service.h"

using namespace quillon;

namespace {
std::wstring gMode;
svc::TService* gService = nullptr;

void WINAPI ProbeController(DWORD code) {
  if (gService) gService->Controller(code);
}

class ExitProbe : public svc::TService {
public:
  explicit ExitProbe(TComponent* owner) : svc::TService(owner) {
    OnStart = svc::TServiceStartStopEvent::Bind<&ExitProbe::Start>(this);
    gService = this;
  }
  LPHANDLER_FUNCTION GetServiceController() override { return &ProbeController; }

private:
  void Start(svc::TService*, bool& started) {
    if (gMode == L"raises") throw Exception(u"the probe does not start");
    if (gMode == L"oserror") RaiseOSError(ERROR_ACCESS_DENIED);
    started = gMode == L"starts";
  }
};
} // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  gMode = argv[2];
  svc::TServiceApplication services;
  ExitProbe* probe = services.CreateServiceModule<ExitProbe>();
  probe->SetName(FromW(argv[1]));
  return services.Run() ? 0 : 1;
}
