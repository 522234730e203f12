#include "app/Roles.h"

#include <memory>
#include <optional>

#include "app/ConfigFRM.h"
#include "app/DM.h"
#include "app/QuillonService.h"
#include "app/ServiceControl.h"
#include "app/app_strings.h"
#include "core/resstrings.h"
#include "core/units.h"
#include "odbc/odbc_unit.h"
#include "translate/translate_unit.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace quillon::app {

namespace {
const String kServiceName = u"Quillon";
const TResStringRec SAlreadyRunning{&__ImageBase, IDS_ALREADY_RUNNING};
const TResStringRec SStartupFailed{&__ImageBase, IDS_STARTUP_FAILED};


void DesktopRun(bool besideService) {
  Application->SetTitle(u"Quillon");
  Application->Initialize();
  Application->SetShowMainForm(true);
  Application->CreateForm<TDM>();
  Application->CreateForm<TConfigFRM>();
  Application->Run();
  // The service picks up what changed (the log switch) by a restart. Nothing
  // of the run stays on screen meanwhile: the wait can be long.
  if (besideService) {
    if (ConfigFRM) ConfigFRM->LeaveScreen();
    RestartService(kServiceName);
  }
}

int ServiceRole(svc::TServiceApplication& services) {
  services.Initialize();
  TQuillonService* service = services.CreateService<TQuillonService>();
  // The framework registers, removes and dispatches under this name.
  service->SetName(kServiceName);
  return services.Run() ? 0 : 1;
}

int ChooseAndRunRole(svc::TServiceApplication& services) {
  if (QueryServiceState(kServiceName) == ssRunning) {
    DesktopRun(true);
    return 0;
  }
  if (QueryServiceState(kServiceName) == ssStartPending || svc::TServiceApplication::HasSwitch(u"INSTALL") ||
      svc::TServiceApplication::HasSwitch(u"UNINSTALL")) {
    return ServiceRole(services);
  }
  if (InstanceAlreadyRunning(kServiceName)) {
    MessageBox(LoadResString(&SAlreadyRunning), u"Quillon", MB_OK | MB_ICONINFORMATION);
    return 0;
  }
  DesktopRun(false);
  return 0;
}
} // namespace

int RunProgram() {
  // The application objects outlive the library sections: at the end they
  // free what they still own (the service module, the main window, the data
  // module whose destruction writes the last log line).
  TApplication application;
  svc::TServiceApplication services;
  int exitCode = 0;
  {
    std::optional<UnitSections> units;
    try {
      units.emplace(std::initializer_list<UnitSection>{kCoreUnit, kODBCUnit, kTranslateUnit});
    } catch (const std::exception& e) {
      // Nothing runs without the libraries: say why instead of vanishing.
      MessageBox(Format(LoadResourceStringUntranslated(&SStartupFailed), {ExceptionMessage(e)}), u"Quillon",
                 MB_OK | MB_ICONSTOP);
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
