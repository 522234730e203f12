#include "app/ServiceHost.h"

#include <utility>

#include "app/Product.h"
#include "core/Exceptions.h"
#include "ui/Forms.h"

namespace quillon::app {

namespace {
std::function<void(const String&)> gReport;

void ExceptionToReport(void*, TObject*, const std::exception& e) {
  if (gReport) gReport(ExceptionMessage(e));
}
} // namespace

void BindServiceHost(svc::TServiceApplication& services) {
  svc::TServiceHostHooks& hooks = services.Hooks;
  hooks.Initialize = [] {
    if (!Application) return;
    Application->Initialize();
    Application->SetShowMainForm(false);
  };
  hooks.RouteExceptions = [](std::function<void(const String&)> report) {
    gReport = std::move(report);
    if (Application) Application->OnException = TExceptionEvent(nullptr, &ExceptionToReport);
  };
  hooks.ProcessMessages = [] {
    if (Application) Application->ProcessMessages();
  };
  hooks.ShowMessage = [](const String& text, bool failure, const std::function<void()>& unseen) {
    const String title = Application ? Application->Title() : String();
    MessageBox(text, title.empty() ? product::kName : title, MB_OK | (failure ? MB_ICONSTOP : MB_ICONINFORMATION),
               unseen);
  };
}

} // namespace quillon::app
