#pragma once
// Writing to the system event log under the program's source name, and the
// registration of that source (done at install, removed at uninstall).
#include <cstdint>

#include "core/UString.h"

namespace quillon::svc {

enum class EventType : uint16_t { Error = 1, Warning = 2, Information = 4 };

// Writes one entry with `text` as its whole message. Never raises. When the
// environment variable QUILLON_EVENTLOG_FILE names a file, the entry is also
// appended there as one UTF-8 line "<type>: <text>": wine keeps no readable
// event log, and tests read the entries through this file.
void WriteEventLog(const String& source, const String& text, EventType type);

// HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\<source> with
// the executable as its message file. Return 0 or a system error code.
[[nodiscard]] uint32_t RegisterEventLogSource(const String& source, const String& exePath);
[[nodiscard]] uint32_t UnregisterEventLogSource(const String& source);

} // namespace quillon::svc
