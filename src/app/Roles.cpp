#include "app/Roles.h"

#include <initializer_list>
#include <memory>
#include <optional>

#include "app/AppStrings.h"
#include "app/ConfigFRM.h"
#include "app/DM.h"
#include "app/InstanceGuard.h"
#include "app/Product.h"
#include "app/QuillonService.h"
#include "app/ServiceHost.h"
#include "core/MessageBoxes.h"
#include "core/ResStrings.h"
#include "core/UnitSections.h"
#include "odbc/ODBCUnit.h"
#include "service/EventLog.h"
#include "service/ServiceControl.h"
#include "translate/TranslateUnit.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace quillon::app {

namespace {
using product::kName;
using namespace svc; // the service control operations

const TResStringRec SAlreadyRunning{&__ImageBase, IDS_ALREADY_RUNNING};
const TResStringRec SStartupFailed{&__ImageBase, IDS_STARTUP_FAILED};

// A box nobody sees (on a service's or a scheduled task's window station, or
// in session 0) waits for a click that never comes: the service manager then
// gives up on the start (error 1053) and an installation that starts the
// service fails. Every box of the program goes through ShowMessageBox; the
// error boxes that name no entry of their own (the application's, the UI's
// last resort) come here instead.
void ReportUnseenError(const String& text, unsigned) {
  svc::WriteEvent(kName, svc::events::ProgramUnhandledError, {text});
}

// Says why the program does not run: in a box where someone can read it,
// otherwise in the system event log as `kind` with `strings`.
void ReportBeforeRole(const String& text, UINT icon, const svc::EventKind& kind,
                      std::initializer_list<String> strings) {
  MessageBox(text, kName, MB_OK | icon, [&] { svc::WriteEvent(kName, kind, strings); });
}

void DesktopRun(bool besideService) {
  Application->SetTitle(kName);
  Application->Initialize();
  Application->SetShowMainForm(true);
  Application->CreateForm<TDM>();
  Application->CreateForm<TConfigFRM>();
  // A tray program that an installer closes to replace its files comes back
  // afterwards (the Restart Manager restarts what registered).
  if (!besideService) (void)::RegisterApplicationRestart(L"", RESTART_NO_CRASH | RESTART_NO_HANG);
  Application->Run();
  // The service picks up what changed (the log switch) by a restart. Nothing
  // of the run stays on screen meanwhile: the wait can be long. Not when the
  // session ends or an installer closed the run: the installer stops and
  // starts the service itself, and a restart here would start the old one in
  // the middle of an upgrade.
  if (besideService && !Application->SessionEnded()) {
    if (ConfigFRM) ConfigFRM->LeaveScreen();
    RestartService(kName);
  }
}

int ServiceRole(svc::TServiceApplication& services) {
  services.Initialize();
  TQuillonService* service = services.CreateServiceModule<TQuillonService>();
  // The framework registers, removes and dispatches under this name.
  service->SetName(kName);
  return services.Run() ? 0 : 1;
}

int ChooseAndRunRole(svc::TServiceApplication& services) {
  if (QueryServiceState(kName) == ssRunning) {
    DesktopRun(true);
    return 0;
  }
  const TServiceSwitches& switches = services.Switches();
  if (QueryServiceState(kName) == ssStartPending || switches.Install || switches.Uninstall) {
    return ServiceRole(services);
  }
  if (InstanceAlreadyRunning(kName)) {
    ReportBeforeRole(LoadResString(&SAlreadyRunning), MB_ICONINFORMATION, svc::events::AlreadyRunning, {});
    return 0;
  }
  DesktopRun(false);
  return 0;
}
} // namespace

int RunProgram(const std::vector<String>& arguments) {
  // The application objects outlive the library sections: at the end they
  // free what they still own (the service module, the main window, the data
  // module whose destruction writes the last log line).
  SetUnseenMessageReport(&ReportUnseenError);
  TApplication application;
  svc::TServiceApplication services(svc::TServiceSwitches::Parse(arguments));
  BindServiceHost(services);
  int exitCode = 0;
  {
    std::optional<UnitSections> units;
    try {
      units.emplace(std::initializer_list<UnitSection>{kCoreUnit, kODBCUnit, kTranslateUnit});
    } catch (const std::exception& e) {
      // Nothing runs without the libraries: say why instead of vanishing.
      const String reason = ExceptionMessage(e);
      ReportBeforeRole(Format(LoadResourceStringUntranslated(&SStartupFailed), {reason}), MB_ICONSTOP,
                       svc::events::StartupFailed, {reason});
      return 1;
    }
    try {
      exitCode = ChooseAndRunRole(services);
    } catch (const std::exception& e) {
      application.ShowException(e);
      exitCode = 1;
    }
  }
  return exitCode;
}

} // namespace quillon::app
