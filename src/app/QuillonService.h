#pragma once
// The program as a Windows service: the data module lives from the start
// handler to the stop handler, on the service thread. Control code 130 shows
// the main window modally and then restarts the service.
#include "service/Service.h"

namespace quillon::app {

constexpr DWORD kShowWindowControl = 130;

class TQuillonService : public svc::TService {
public:
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  explicit TQuillonService(TComponent* owner);
  ~TQuillonService() override;

  void ServiceStart(svc::TService* Sender, bool& Started);
  void ServiceStop(svc::TService* Sender, bool& Stopped);
  void ServiceAfterInstall(svc::TService* Sender);

  bool HandleCustomControl(DWORD code) override;
  LPHANDLER_FUNCTION GetServiceController() override;

private:
  // Frees the data module and creates a new one, reporting stop pending,
  // start pending and running as a restart through the manager would.
  void RestartInProcess();
};

extern TQuillonService* QuillonService;

} // namespace quillon::app
