#pragma once
// Our service framework: a service module (TService) run by the service
// application (TServiceApplication). The dispatcher thread only posts control
// codes; the service thread runs the start handler, every control code in
// arrival order and the stop handler, and pumps the window messages of what it
// creates.
#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

#include "core/Component.h"
#include "core/Events.h"
#include "core/ResStrings.h"
#include "core/StringList.h"
#include "core/UString.h"
#include "core/WinHandles.h"
#include "service/EventTable.h"

namespace quillon::svc {

class TService;
using TServiceEvent = TEvent<TService*>;
using TServiceStartStopEvent = TEvent<TService*, bool&>;

// Control codes travel to the service thread as this thread message.
constexpr UINT CM_SERVICE_CONTROL = WM_USER + 1;

// The service-specific exit code (reported with ERROR_SERVICE_SPECIFIC_ERROR)
// of a service that stopped because its start failed without a system error
// code of its own; one that carries a code is reported with that code.
enum class ServiceExitCode : DWORD {
  StartFailed = 1,  // the start handler raised
  StartRefused = 2, // the start handler answered "not started"
};

class TService : public TComponent {
public:
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  explicit TService(TComponent* owner);
  ~TService() override;

  // Registration settings; the defaults are what an own-process, automatic,
  // stoppable and pausable service under the local system account wants.
  String DisplayName;
  DWORD ServiceType = SERVICE_WIN32_OWN_PROCESS;
  DWORD StartType = SERVICE_AUTO_START;
  DWORD ErrorControl = SERVICE_ERROR_NORMAL;
  bool AllowStop = true;
  bool AllowPause = true;
  DWORD WaitHint = 5000;
  TStringList Dependencies;
  String LoadGroup;
  String ServiceStartName; // empty: LocalSystem

  TServiceStartStopEvent OnStart;
  TServiceStartStopEvent OnStop;
  TServiceEvent AfterInstall;

  // Every control code outside stop, pause, continue, interrogate and
  // shutdown; true means handled. The base does nothing.
  virtual bool HandleCustomControl(DWORD code);
  // The process-wide control callback registered for this service.
  virtual LPHANDLER_FUNCTION GetServiceController() = 0;

  // Called by the control callback on the dispatcher thread: posts the code to
  // the service thread and returns at once.
  void Controller(DWORD code);

  DWORD Status() const { return status_.dwCurrentState; }
  // Reports `state` to the manager, with check points and the wait hint while
  // pending. SERVICE_STOPPED carries the exit code of the failure that ended
  // the service (see ExitForFailure), NO_ERROR for a stop that was asked for.
  void ReportStatus(DWORD state);
  // From now on the service stops as failed: `win32` is the system error code
  // of the call that failed, or ERROR_SERVICE_SPECIFIC_ERROR with `specific`.
  // The first failure recorded is the one reported.
  void ExitForFailure(DWORD win32, ServiceExitCode specific = ServiceExitCode::StartFailed);
  // Writes an entry of `kind` to the system event log under the service's
  // name; never raises.
  void LogEvent(const EventKind& kind, std::initializer_list<String> strings) const noexcept;
  // The failure of the control `what` to the event log; never raises.
  void LogFailure(const TResStringRec* what, const std::exception& e) const noexcept;

  // The service main: registers the callback, reports start pending, runs the
  // service thread and waits for it.
  void Main();
  uint32_t ServiceThreadId() const { return threadId_; }

protected:
  // Run the start or stop handler; a failure goes to the event log and gives
  // false. A failed start also makes the service stop as failed.
  bool DoStart();
  bool DoStop();

private:
  static DWORD WINAPI ThreadProc(void* self);
  void Execute();
  void HandleControl(DWORD code, bool& running);
  void Paused();

  SERVICE_STATUS_HANDLE statusHandle_ = nullptr;
  SERVICE_STATUS status_{};
  DWORD checkPoint_ = 0;
  DWORD win32ExitCode_ = NO_ERROR;
  DWORD specificExitCode_ = 0;
  std::atomic<uint32_t> threadId_{0};
  win::unique_handle thread_;
  win::unique_handle threadReady_;
  win::unique_handle resume_;
  std::atomic<bool> paused_{false};
};

// The switches the service application acts on, read once at the entry:
// "INSTALL", "UNINSTALL" and "SILENT", after "/" or "-", in any letter case.
// Other arguments are ignored.
struct TServiceSwitches {
  bool Install = false;
  bool Uninstall = false;
  bool Silent = false;
  static TServiceSwitches Parse(const std::vector<String>& arguments);
};

// What the service application needs of the program around it. Every hook
// may be left empty: then nothing is prepared, exceptions stay where they go,
// the main thread's messages are dispatched plainly and messages are shown in
// a plain box.
struct TServiceHostHooks {
  // Prepares the program's application object for a service run (no window shown).
  std::function<void()> Initialize;
  // From now on the program's unhandled exceptions go to `report` (the event log).
  std::function<void(std::function<void(const String&)> report)> RouteExceptions;
  // Handles the window messages waiting in the main thread's queue.
  std::function<void()> ProcessMessages;
  // Shows the result of an install or uninstall, a failure's as an error;
  // where no box can be seen, runs `unseen` instead (ShowMessageBox).
  std::function<void(const String& text, bool failure, const std::function<void()>& unseen)> ShowMessage;
};

// The service application: acts on the install and uninstall switches, owns
// the service modules and runs the dispatcher.
class TServiceApplication {
public:
  explicit TServiceApplication(TServiceSwitches switches = {});
  ~TServiceApplication();

  TServiceHostHooks Hooks;
  const TServiceSwitches& Switches() const { return switches_; }

  // Prepares the program for a service run (the Initialize hook).
  void Initialize();
  template <class T>
  T* CreateServiceModule() {
    T* s = new T(nullptr);
    services_.emplace_back(s);
    return s;
  }
  // Install, uninstall (by the switches) or run the dispatcher until every
  // service has stopped. False when an install or uninstall failed (the user
  // has been shown why), so that a deployment script can tell.
  [[nodiscard]] bool Run();
  const std::vector<std::unique_ptr<TService>>& Services() const { return services_; }

private:
  [[nodiscard]] bool Install(bool silent);
  [[nodiscard]] bool Uninstall(bool silent);
  void RunDispatcher();
  // The result `text` in a box, or where none can be seen the entry `kind`.
  void ShowMessage(const String& text, bool failure, const EventKind& kind,
                   std::initializer_list<String> strings) const;

  TServiceSwitches switches_;
  std::vector<std::unique_ptr<TService>> services_;
};

extern TServiceApplication* ServiceApplication;

} // namespace quillon::svc
