#pragma once
// Every message box of the program goes through here, so that none waits for
// a click nobody can give: where no one can see a box, its text goes to the
// report the program set (the system event log) and the caller goes on as
// after OK, ending with its own exit code.
#include <functional>

#include "core/UString.h"
#include "core/WindowsInclude.h"

namespace quillon {

// True where a box can be seen: the process's window station is visible (as
// the interactive one is; a service's or a scheduled task's is not) and the
// process is not in session 0, where services run and no user works. An
// interactive service gets a visible station in session 0 where interactive
// services are allowed (NoInteractiveServices 0), so the flag alone is not
// enough. A station whose flags cannot be read counts as visible.
bool MessageBoxCanBeSeen();

// Where the text of a box that cannot be seen goes when its caller names no
// entry of its own (the program's error boxes); `flags` are the box's. Until
// one is set the text goes to the debugger's output.
using TUnseenMessageReport = void (*)(const String& text, unsigned flags);
void SetUnseenMessageReport(TUnseenMessageReport report);

// MessageBoxW owned by `owner` where a box can be seen, returning the button
// pressed (an empty caption is the system's, "Error"). Elsewhere `unseen` runs
// instead (the caller's own event-log entry), or, without one, the report
// above; the result is then IDOK. Only boxes with an OK button alone may go
// this way: the answer is not asked of anyone.
int ShowMessageBox(HWND owner, const String& text, const String& caption, unsigned flags,
                   const std::function<void()>& unseen = {});

// ProcessIdToSessionId unless a test has put a stand-in in its place.
using TProcessIdToSessionId = BOOL(WINAPI*)(DWORD processId, DWORD* sessionId);
// Puts `call` in place of the current one and returns the one it replaces.
TProcessIdToSessionId ReplaceProcessIdToSessionId(TProcessIdToSessionId call);

} // namespace quillon
