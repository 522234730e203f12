#include "app/QuillonService.h"

#include <vector>

#include "app/ConfigFRM.h"
#include "app/DM.h"
#include "app/Product.h"
#include "service/ServiceControl.h"
#include "ui/Forms.h"

namespace quillon::app {

TQuillonService* QuillonService = nullptr;

namespace {
void WINAPI ServiceController(DWORD code) {
  if (QuillonService) QuillonService->Controller(code);
}

// While the window is shown modally on the service thread, its message loop
// would swallow the control codes posted to that thread. This filter takes
// them out first: a stop or shutdown closes the window (and is handled once it
// is closed); an interrogation is answered at once; custom codes are dropped,
// as they would do nothing while the window exists (a 130 handled after the
// window has gone would show it again); pause and continue wait until the
// window has gone.
class ModalControlFilter {
public:
  ModalControlFilter(svc::TService* service, TForm* form) : service_(service), form_(form) {
    current_ = this;
    hook_.reset(::SetWindowsHookExW(WH_GETMESSAGE, &ModalControlFilter::Proc, nullptr, ::GetCurrentThreadId()));
  }
  ~ModalControlFilter() {
    hook_.reset();
    current_ = nullptr;
  }
  DWORD StopCode() const { return stopCode_; }
  const std::vector<DWORD>& Deferred() const { return deferred_; }

private:
  static LRESULT CALLBACK Proc(int code, WPARAM wp, LPARAM lp) {
    auto* msg = reinterpret_cast<MSG*>(lp);
    if (code == HC_ACTION && wp == PM_REMOVE && current_ && msg->hwnd == nullptr &&
        msg->message == svc::CM_SERVICE_CONTROL) {
      current_->Take(DWORD(msg->wParam));
      msg->message = WM_NULL;
    }
    return ::CallNextHookEx(nullptr, code, wp, lp);
  }
  void Take(DWORD control) {
    if ((control == SERVICE_CONTROL_STOP || control == SERVICE_CONTROL_SHUTDOWN) && !stopCode_) {
      stopCode_ = control;
      if (form_->HandleAllocated()) ::PostMessageW(form_->Handle(), WM_CLOSE, 0, 0);
    } else if (control == SERVICE_CONTROL_INTERROGATE) {
      service_->ReportStatus(service_->Status());
    } else if (control == SERVICE_CONTROL_PAUSE || control == SERVICE_CONTROL_CONTINUE) {
      deferred_.push_back(control);
    }
  }

  static thread_local ModalControlFilter* current_;
  svc::TService* service_;
  TForm* form_;
  win::unique_hhook hook_;
  DWORD stopCode_ = 0;
  std::vector<DWORD> deferred_;
};
thread_local ModalControlFilter* ModalControlFilter::current_ = nullptr;
} // namespace

const TClassInfo& TQuillonService::StaticClassInfo() {
  static const TClassInfo info{"TQuillonService", &svc::TService::StaticClassInfo(), {}};
  return info;
}

TQuillonService::TQuillonService(TComponent* owner) : svc::TService(owner) {
  SetName(u"QuillonService");
  LoadStoredSettings(*this, [this] {
    DisplayName = product::kServiceDisplayName;
    OnStart = svc::TServiceStartStopEvent::Bind<&TQuillonService::ServiceStart>(this);
    OnStop = svc::TServiceStartStopEvent::Bind<&TQuillonService::ServiceStop>(this);
    AfterInstall = svc::TServiceEvent::Bind<&TQuillonService::ServiceAfterInstall>(this);
  });
  // Nobody sees a box here: a start banner or an end line that cannot be
  // written is said in the event log, with the lines the file is missing.
  TDM::SetLogFailureReport([this](const String& failure, const std::vector<String>& unwritten) {
    String lines;
    for (const String& line : unwritten) {
      if (!lines.empty()) lines += u"\r\n";
      lines += line;
    }
    LogEvent(svc::events::LogNotWritten, {failure, lines});
  });
  QuillonService = this;
}

TQuillonService::~TQuillonService() {
  TDM::SetLogFailureReport({});
  if (QuillonService == this) QuillonService = nullptr;
}

void TQuillonService::ServiceStart(svc::TService*, bool& Started) {
  Application->SetTitle(product::kName);
  Application->Initialize();
  Application->SetShowMainForm(false);
  Application->CreateForm<TDM>();
  Started = true;
}

void TQuillonService::ServiceStop(svc::TService*, bool& Stopped) {
  if (DM) DM->Free();
  Stopped = true;
}

void TQuillonService::ServiceAfterInstall(svc::TService*) {
  svc::ConfigureInstalledService(product::kName, product::kServiceDisplayName);
  // Like the type and display name above, the description and the recovery
  // are conveniences: a service without them still runs, so the
  // installation stands either way.
  (void)svc::SetServiceDescriptionAndRecovery(product::kName, product::kServiceDescription);
}

LPHANDLER_FUNCTION TQuillonService::GetServiceController() { return &ServiceController; }

bool TQuillonService::HandleCustomControl(DWORD code) {
  if (code != kShowWindowControl || Application->MainForm()) return true;
  DWORD stopCode = 0;
  std::vector<DWORD> deferred;
  {
    struct Cleanup {
      ~Cleanup() {
        delete ConfigFRM;
        Application->SetShowMainForm(false);
      }
    } cleanup;
    Application->SetShowMainForm(true);
    TConfigFRM* form = Application->CreateForm<TConfigFRM>();
    // The become-active notice reaches this thread's windows here; hiding in
    // the tray belongs to desktop runs, the modal display stays on screen.
    form->KeepShownOnActivate();
    ModalControlFilter filter(this, form);
    form->ShowModal();
    stopCode = filter.StopCode();
    deferred = filter.Deferred();
  }
  if (stopCode) {
    // A stop sent while the window was shown ends the service, no restart.
    ::PostThreadMessageW(ServiceThreadId(), svc::CM_SERVICE_CONTROL, stopCode, 0);
  } else {
    RestartInProcess();
  }
  for (DWORD c : deferred) ::PostThreadMessageW(ServiceThreadId(), svc::CM_SERVICE_CONTROL, c, 0);
  return true;
}

void TQuillonService::RestartInProcess() {
  // Asking the manager to stop and start this very service from its own
  // service thread cannot work (the stop is only taken up after this handler
  // returns, so the start calls meet a running service): restart here.
  ReportStatus(SERVICE_STOP_PENDING);
  // A failed stop handler is in the event log; its data module is gone
  // either way, so the start below begins afresh.
  DoStop();
  ReportStatus(SERVICE_START_PENDING);
  if (DoStart()) {
    ReportStatus(SERVICE_RUNNING);
  } else {
    // Never report running with nothing inside: end the service instead.
    ::PostThreadMessageW(ServiceThreadId(), svc::CM_SERVICE_CONTROL, SERVICE_CONTROL_STOP, 0);
  }
}

} // namespace quillon::app
