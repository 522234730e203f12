#pragma once
// Writing to the system event log under the program's source name, and the
// registration of that source (done at install, removed at uninstall).
#include <cstdint>
#include <initializer_list>

#include "core/UString.h"
#include "service/EventTable.h"

namespace quillon::svc {

// Writes one entry of `kind` (its id, severity and category) with `strings`
// as its insertion strings, in order: data such as a name, a number or a
// failure's own message, which Event Viewer puts into the kind's text in the
// reader's language. Strings the kind does not take are dropped, missing ones
// written empty. Never raises.
// When the environment variable QUILLON_EVENTLOG_FILE names a file, the entry
// is also appended there as one UTF-8 line: wine keeps no readable event log,
// and tests read the entries through this file. The line is the id, the
// severity ("error", "warning", "information"), the category number and each
// insertion string, separated by tabs (tabs and line breaks inside a string
// become blanks).
void WriteEvent(const String& source, const EventKind& kind, std::initializer_list<String> strings) noexcept;

// HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\<source> with
// the executable as its message and category file. Return 0 or a system
// error code.
[[nodiscard]] uint32_t RegisterEventLogSource(const String& source, const String& exePath);
[[nodiscard]] uint32_t UnregisterEventLogSource(const String& source);

} // namespace quillon::svc
