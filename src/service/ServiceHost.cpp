/*
 * Ties the application object, where one exists, to service use: startup without a main form, and
 * unhandled exceptions written to the event log under a source name kept here.
 */
#include "service/ServiceHost.h"

#include "core/exceptions.h"
#include "service/EventLog.h"
#include "ui/Application.h"

namespace quillon::svc::host {

namespace {
String gEventSource;

void ExceptionToEventLog(void*, TObject*, const std::exception& e) {
  WriteEventLog(gEventSource, ExceptionMessage(e), EventType::Error);
}
} // namespace

void InitializeForService() {
  if (!Application) return;
  Application->Initialize();
  Application->SetShowMainForm(false);
}

void RouteExceptionsToEventLog(const String& source) {
  gEventSource = source;
  // The handler uses no object, hence the null; it reads gEventSource at each exception, so a
  // later call changes the source.
  if (Application) Application->OnException = TExceptionEvent(nullptr, &ExceptionToEventLog);
}

void ShowMessage(const String& text) {
  String title = Application ? Application->Title() : String();
  // With no application object or an empty title, the caption is "Quillon".
  MessageBox(text, title.empty() ? String(u"Quillon") : title, MB_OK | MB_ICONINFORMATION);
}

} // namespace quillon::svc::host
