#pragma once
// What the service framework needs of the windowed application, in one place.
#include "core/ustring.h"

namespace quillon::svc::host {

// Initialises the application object with its main form not shown.
void InitializeForService();
// From now on unhandled exceptions of the application go to the event log
// under `source` instead of a message box.
void RouteExceptionsToEventLog(const String& source);
// An information message box with the application's title.
void ShowMessage(const String& text);

} // namespace quillon::svc::host
