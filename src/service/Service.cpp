#include "service/Service.h"

#include "core/CoreStrings.h"
#include "core/Exceptions.h"
#include "core/MessageBoxes.h"
#include "core/Platform.h"
#include "core/ResStrings.h"
#include "service/EventLog.h"
#include "service/ServiceControl.h"
#include "service/ServiceStrings.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace quillon::svc {

namespace {
const TResStringRec SServiceInstalled{&__ImageBase, IDS_SERVICE_INSTALLED};
const TResStringRec SServiceUninstalled{&__ImageBase, IDS_SERVICE_UNINSTALLED};
const TResStringRec SServiceInstallFailed{&__ImageBase, IDS_SERVICE_INSTALL_FAILED};
const TResStringRec SServiceUninstallFailed{&__ImageBase, IDS_SERVICE_UNINSTALL_FAILED};
const TResStringRec SStart{&__ImageBase, IDS_SERVICE_START_NAME};
const TResStringRec SStop{&__ImageBase, IDS_SERVICE_STOP_NAME};
const TResStringRec SPause{&__ImageBase, IDS_SERVICE_PAUSE_NAME};
const TResStringRec SContinue{&__ImageBase, IDS_SERVICE_CONTINUE_NAME};
const TResStringRec SShutdown{&__ImageBase, IDS_SERVICE_SHUTDOWN_NAME};
const TResStringRec SInterrogate{&__ImageBase, IDS_SERVICE_INTERROGATE_NAME};

// The control's name is data of the event, the same in every language.
String ControlName(const TResStringRec* what) { return what ? LoadResourceStringUntranslated(what) : String(); }

// An OS error as an event's data: its number and the system's own text.
String ErrorNumber(DWORD code) { return UIntToStr(code); }
String SystemText(DWORD code) { return Trim(platform::SysErrorMessage(code)); }

} // namespace

TServiceApplication* ServiceApplication = nullptr;

// ------------------------------------------------------------------ TService

const TClassInfo& TService::StaticClassInfo() {
  static const TClassInfo info{"TService", &TComponent::StaticClassInfo(), {}};
  return info;
}

TService::TService(TComponent* owner) : TComponent(owner) {
  threadReady_.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  resume_.reset(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
  status_.dwServiceType = ServiceType;
  status_.dwCurrentState = SERVICE_STOPPED;
}

TService::~TService() = default;

bool TService::HandleCustomControl(DWORD) { return true; }

void TService::LogEvent(const EventKind& kind, std::initializer_list<String> strings) const noexcept {
  WriteEvent(Name(), kind, strings);
}

void TService::LogFailure(const TResStringRec* what, const std::exception& e) const noexcept {
  try {
    LogEvent(events::ServiceControlFailed, {ControlName(what), ExceptionMessage(e)});
  } catch (...) {
    // Nowhere left to report to; the service goes on.
  }
}

void TService::ReportStatus(DWORD state) {
  status_.dwServiceType = ServiceType;
  status_.dwCurrentState = state;
  const bool pending = state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING ||
                       state == SERVICE_PAUSE_PENDING || state == SERVICE_CONTINUE_PENDING;
  DWORD accepted = 0;
  if (state != SERVICE_START_PENDING && state != SERVICE_STOP_PENDING && state != SERVICE_STOPPED) {
    if (AllowStop) accepted |= SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN;
    if (AllowPause) accepted |= SERVICE_ACCEPT_PAUSE_CONTINUE;
  }
  status_.dwControlsAccepted = accepted;
  // Only the last report counts for the exit code: the manager, sc query and
  // the recovery actions read it there (SetServiceStatus, SERVICE_STATUS).
  const bool stopped = state == SERVICE_STOPPED;
  status_.dwWin32ExitCode = stopped ? win32ExitCode_ : NO_ERROR;
  status_.dwServiceSpecificExitCode = stopped ? specificExitCode_ : 0;
  status_.dwCheckPoint = pending ? ++checkPoint_ : (checkPoint_ = 0);
  status_.dwWaitHint = pending ? WaitHint : 0;
  if (statusHandle_) ::SetServiceStatus(statusHandle_, &status_);
}

void TService::ExitForFailure(DWORD win32, ServiceExitCode specific) {
  if (win32ExitCode_ != NO_ERROR) return;
  win32ExitCode_ = win32 == NO_ERROR ? DWORD(ERROR_SERVICE_SPECIFIC_ERROR) : win32;
  specificExitCode_ = win32ExitCode_ == ERROR_SERVICE_SPECIFIC_ERROR ? DWORD(specific) : 0;
}

void TService::Controller(DWORD code) {
  // A control can arrive between the handler's registration and the start of
  // the service thread: wait (bounded) until the thread has its queue.
  if (threadId_ == 0) ::WaitForSingleObject(threadReady_.get(), 10000);
  ::PostThreadMessageW(threadId_, CM_SERVICE_CONTROL, code, 0);
  ::SetEvent(resume_.get());
}

void TService::Main() {
  statusHandle_ = ::RegisterServiceCtrlHandlerW(W(Name()), GetServiceController());
  if (!statusHandle_) {
    // Without a status handle the manager can be told nothing: say why and end.
    const DWORD error = ::GetLastError();
    LogEvent(events::ServiceHandlerFailed, {ErrorNumber(error), SystemText(error)});
    return;
  }
  ReportStatus(SERVICE_START_PENDING);
  DWORD tid = 0;
  thread_.reset(::CreateThread(nullptr, 0, &TService::ThreadProc, this, 0, &tid));
  if (!thread_) {
    const DWORD error = ::GetLastError();
    LogEvent(events::ServiceThreadFailed, {ErrorNumber(error), SystemText(error)});
    ExitForFailure(error);
  } else {
    ::WaitForSingleObject(thread_.get(), INFINITE);
  }
  ReportStatus(SERVICE_STOPPED);
}

DWORD WINAPI TService::ThreadProc(void* self) {
  static_cast<TService*>(self)->Execute();
  return 0;
}

void TService::Execute() {
  MSG msg;
  // Make sure the thread has a message queue before anyone posts to it.
  ::PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
  threadId_ = ::GetCurrentThreadId();
  ::SetEvent(threadReady_.get());

  if (!DoStart()) return;
  ReportStatus(SERVICE_RUNNING);

  bool running = true;
  while (running) {
    if (paused_) Paused();
    const BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
    if (got < 0) ExitForFailure(::GetLastError());
    if (got <= 0) break;
    if (msg.hwnd == nullptr && msg.message == CM_SERVICE_CONTROL) {
      HandleControl(DWORD(msg.wParam), running);
    } else {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
  }
}

void TService::Paused() {
  // Suspended until a control code arrives; window messages wait meanwhile.
  MSG peek;
  while (paused_ && !::PeekMessageW(&peek, nullptr, CM_SERVICE_CONTROL, CM_SERVICE_CONTROL, PM_NOREMOVE))
    ::WaitForSingleObject(resume_.get(), INFINITE);
}

bool TService::DoStart() {
  bool started = true;
  try {
    OnStart(this, started);
    if (!started) ExitForFailure(ERROR_SERVICE_SPECIFIC_ERROR, ServiceExitCode::StartRefused);
  } catch (const std::exception& e) {
    LogFailure(&SStart, e);
    const auto* os = dynamic_cast<const EOSError*>(&e);
    ExitForFailure(os ? os->ErrorCode() : NO_ERROR);
    started = false;
  } catch (...) {
    LogFailure(&SStart, Exception(LoadResText(restext::SUnknownException)));
    ExitForFailure(NO_ERROR);
    started = false;
  }
  return started;
}

bool TService::DoStop() {
  bool stopped = true;
  try {
    OnStop(this, stopped);
  } catch (const std::exception& e) {
    LogFailure(&SStop, e);
  } catch (...) {
    LogFailure(&SStop, Exception(LoadResText(restext::SUnknownException)));
  }
  return stopped;
}

void TService::HandleControl(DWORD code, bool& running) {
  const TResStringRec* what = nullptr;
  try {
    switch (code) {
    case SERVICE_CONTROL_STOP:
      what = &SStop;
      ReportStatus(SERVICE_STOP_PENDING);
      if (DoStop()) running = false;
      else ReportStatus(paused_ ? SERVICE_PAUSED : SERVICE_RUNNING);
      break;
    case SERVICE_CONTROL_PAUSE:
      what = &SPause;
      ReportStatus(SERVICE_PAUSE_PENDING);
      paused_ = true;
      ReportStatus(SERVICE_PAUSED);
      break;
    case SERVICE_CONTROL_CONTINUE:
      what = &SContinue;
      ReportStatus(SERVICE_CONTINUE_PENDING);
      paused_ = false;
      ReportStatus(SERVICE_RUNNING);
      break;
    case SERVICE_CONTROL_INTERROGATE:
      what = &SInterrogate;
      ReportStatus(status_.dwCurrentState);
      break;
    case SERVICE_CONTROL_SHUTDOWN:
      what = &SShutdown;
      ReportStatus(SERVICE_STOP_PENDING);
      // The system may end the process as soon as it is told stopped: the
      // stop handler's work (the data module's last log line) comes first.
      // The system goes down whatever the handler answers.
      (void)DoStop();
      running = false;
      break;
    default: try { HandleCustomControl(code);
      } catch (const std::exception& e) {
        LogEvent(events::ServiceCustomControlFailed, {UIntToStr(code), ExceptionMessage(e)});
      }
      break;
    }
  } catch (const std::exception& e) {
    LogFailure(what, e);
  }
}

// ------------------------------------------------------- TServiceApplication

namespace {
void WINAPI ServiceMainProc(DWORD argc, LPWSTR* argv) {
  if (!ServiceApplication) return;
  String name = argc > 0 && argv && argv[0] ? FromW(argv[0]) : String();
  for (const auto& s : ServiceApplication->Services())
    if (name.empty() || SameTextAscii(s->Name(), name) || ServiceApplication->Services().size() == 1) {
      s->Main();
      return;
    }
}
} // namespace

TServiceSwitches TServiceSwitches::Parse(const std::vector<String>& arguments) {
  TServiceSwitches switches;
  for (const String& a : arguments) {
    if (a.size() < 2 || (a[0] != u'/' && a[0] != u'-')) continue;
    const StringView name = StringView(a).substr(1);
    if (SameTextAscii(name, u"INSTALL")) switches.Install = true;
    else if (SameTextAscii(name, u"UNINSTALL")) switches.Uninstall = true;
    else if (SameTextAscii(name, u"SILENT")) switches.Silent = true;
  }
  return switches;
}

TServiceApplication::TServiceApplication(TServiceSwitches switches) : switches_(switches) { ServiceApplication = this; }

TServiceApplication::~TServiceApplication() {
  services_.clear();
  if (ServiceApplication == this) ServiceApplication = nullptr;
}

void TServiceApplication::Initialize() {
  if (Hooks.Initialize) Hooks.Initialize();
}

bool TServiceApplication::Run() {
  if (switches_.Install) return Install(switches_.Silent);
  if (switches_.Uninstall) return Uninstall(switches_.Silent);
  RunDispatcher();
  return true;
}

void TServiceApplication::ShowMessage(const String& text, bool failure, const EventKind& kind,
                                      std::initializer_list<String> strings) const {
  const String source = services_.empty() ? String() : services_.front()->Name();
  const auto unseen = [&] { WriteEvent(source, kind, strings); };
  if (Hooks.ShowMessage) {
    Hooks.ShowMessage(text, failure, unseen);
    return;
  }
  ShowMessageBox(nullptr, text, source, MB_OK | (failure ? MB_ICONSTOP : MB_ICONINFORMATION), unseen);
}

bool TServiceApplication::Install(bool silent) {
  const String exe = platform::ExecutablePath();
  bool ok = true;
  for (const auto& s : services_) {
    const String display = s->DisplayName.empty() ? s->Name() : s->DisplayName;
    try {
      win::unique_schandle manager = OpenServiceManager();
      if (!manager) RaiseLastOSError();
      String deps;
      for (const auto& d : s->Dependencies.Items()) deps += d + String(1, u'\0');
      deps += String(1, u'\0');
      const String path = u"\"" + exe + u"\"";
      win::unique_schandle service(
          ::CreateServiceW(manager.get(), W(s->Name()), W(display), SERVICE_ALL_ACCESS, s->ServiceType, s->StartType,
                           s->ErrorControl, W(path), s->LoadGroup.empty() ? nullptr : W(s->LoadGroup), nullptr, W(deps),
                           s->ServiceStartName.empty() ? nullptr : W(s->ServiceStartName), nullptr));
      if (!service) RaiseLastOSError();
      try {
        s->AfterInstall(s.get());
      } catch (...) {
        ::DeleteService(service.get());
        throw;
      }
      // Without the source the events still reach the log, only less readable.
      (void)RegisterEventLogSource(s->Name(), exe);
      if (!silent) ShowMessage(LoadResString(&SServiceInstalled), false, events::Installed, {});
    } catch (const std::exception& e) {
      ShowMessage(FormatResString(SServiceInstallFailed, {display, ExceptionMessage(e)}), true, events::InstallFailed,
                  {display, ExceptionMessage(e)});
      ok = false;
    }
  }
  return ok;
}

bool TServiceApplication::Uninstall(bool silent) {
  bool ok = true;
  for (const auto& s : services_) {
    const String display = s->DisplayName.empty() ? s->Name() : s->DisplayName;
    try {
      win::unique_schandle manager = OpenServiceManager();
      if (!manager) RaiseLastOSError();
      win::unique_schandle service(::OpenServiceW(manager.get(), W(s->Name()), SERVICE_ALL_ACCESS));
      if (!service || !::DeleteService(service.get())) RaiseLastOSError();
      // The service is gone; a source left behind harms nothing.
      (void)UnregisterEventLogSource(s->Name());
      if (!silent) ShowMessage(LoadResString(&SServiceUninstalled), false, events::Uninstalled, {});
    } catch (const std::exception& e) {
      ShowMessage(FormatResString(SServiceUninstallFailed, {display, ExceptionMessage(e)}), true,
                  events::UninstallFailed, {display, ExceptionMessage(e)});
      ok = false;
    }
  }
  return ok;
}

namespace {
struct DispatcherState {
  std::vector<String> names;
  std::vector<SERVICE_TABLE_ENTRYW> table;
  DWORD error = 0;
};

DWORD WINAPI DispatcherThread(void* p) {
  auto* st = static_cast<DispatcherState*>(p);
  if (!::StartServiceCtrlDispatcherW(st->table.data())) st->error = ::GetLastError();
  return 0;
}
} // namespace

void TServiceApplication::RunDispatcher() {
  if (services_.empty()) return;
  const String source = services_.front()->Name();
  if (Hooks.RouteExceptions)
    Hooks.RouteExceptions([source](const String& text) { WriteEvent(source, events::ServiceUnhandledError, {text}); });
  DispatcherState st;
  for (const auto& s : services_) st.names.push_back(s->Name());
  for (auto& n : st.names) st.table.push_back({const_cast<wchar_t*>(W(n)), &ServiceMainProc});
  st.table.push_back({nullptr, nullptr});

  win::unique_handle thread(::CreateThread(nullptr, 0, &DispatcherThread, &st, 0, nullptr));
  if (!thread) {
    const DWORD error = ::GetLastError();
    WriteEvent(source, events::DispatcherThreadFailed, {ErrorNumber(error), SystemText(error)});
    return;
  }
  // The main thread keeps processing window messages until the dispatcher returns.
  for (;;) {
    HANDLE h = thread.get();
    DWORD r = ::MsgWaitForMultipleObjects(1, &h, FALSE, INFINITE, QS_ALLINPUT);
    if (r == WAIT_OBJECT_0) break;
    if (Hooks.ProcessMessages) {
      Hooks.ProcessMessages();
      continue;
    }
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
  }
  if (st.error) WriteEvent(source, events::DispatcherNotConnected, {SystemText(st.error)});
}

} // namespace quillon::svc
