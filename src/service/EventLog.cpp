#include "service/EventLog.h"

#include <cstdlib>
#include <vector>

#include "core/WinHandles.h"

namespace quillon::svc {

namespace {
const String kEventLogKey = u"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\";

WORD EventType(EventSeverity severity) {
  switch (severity) {
  case EventSeverity::Error: return EVENTLOG_ERROR_TYPE;
  case EventSeverity::Warning: return EVENTLOG_WARNING_TYPE;
  case EventSeverity::Information: break;
  }
  return EVENTLOG_INFORMATION_TYPE;
}

const char* SeverityWord(EventSeverity severity) {
  switch (severity) {
  case EventSeverity::Error: return "error";
  case EventSeverity::Warning: return "warning";
  case EventSeverity::Information: break;
  }
  return "information";
}

// One entry, one line: tabs separate the fields, so tabs and line breaks
// inside a string (an OS error's message ends with one) become blanks.
String Flat(const String& text) {
  String flat;
  for (char16_t c : text) {
    if (c == u'\n' && !flat.empty() && flat.back() == u' ') continue;
    flat += c == u'\r' || c == u'\n' || c == u'\t' ? u' ' : c;
  }
  while (!flat.empty() && flat.back() == u' ') flat.pop_back();
  return flat;
}

void Mirror(const EventKind& kind, const std::vector<String>& strings) {
  const wchar_t* file = ::_wgetenv(L"QUILLON_EVENTLOG_FILE");
  if (!file || !*file) return;
  win::unique_hfile f(::CreateFileW(file, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!f) return;
  std::string line =
      std::to_string(kind.id) + "\t" + SeverityWord(kind.severity) + "\t" + std::to_string(unsigned(kind.category));
  for (const String& s : strings) line += "\t" + ToUtf8(Flat(s));
  line += "\r\n";
  DWORD written = 0;
  ::WriteFile(f.get(), line.data(), DWORD(line.size()), &written, nullptr);
}

LSTATUS SetString(HKEY key, const wchar_t* name, const String& value) {
  return ::RegSetValueExW(key, name, 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          DWORD((value.size() + 1) * sizeof(char16_t)));
}

LSTATUS SetDword(HKEY key, const wchar_t* name, DWORD value) {
  return ::RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}
} // namespace

void WriteEvent(const String& source, const EventKind& kind, std::initializer_list<String> given) noexcept {
  try {
    // Exactly the strings the message takes: a %n without its string would
    // show as "%n" in Event Viewer.
    std::vector<String> strings(given.begin(),
                                given.size() > kind.insertions ? given.begin() + kind.insertions : given.end());
    strings.resize(kind.insertions);
    Mirror(kind, strings);
    win::unique_event_source log(::RegisterEventSourceW(nullptr, W(source)));
    if (!log) return;
    std::vector<const wchar_t*> pointers;
    for (const String& s : strings) pointers.push_back(W(s));
    ::ReportEventW(log.get(), EventType(kind.severity), WORD(kind.category), kind.MessageId(), nullptr,
                   WORD(pointers.size()), 0, pointers.empty() ? nullptr : pointers.data(), nullptr);
  } catch (...) {
    // Nowhere left to report to.
  }
}

uint32_t RegisterEventLogSource(const String& source, const String& exePath) {
  win::unique_hkey key;
  LSTATUS rc = ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, W(kEventLogKey + source), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                 key.put(), nullptr);
  if (rc != ERROR_SUCCESS) return uint32_t(rc);
  // The executable's message table holds the event texts and the category
  // names (message ids 1 to the count).
  if ((rc = SetString(key.get(), L"EventMessageFile", exePath)) != ERROR_SUCCESS) return uint32_t(rc);
  if ((rc = SetString(key.get(), L"CategoryMessageFile", exePath)) != ERROR_SUCCESS) return uint32_t(rc);
  if ((rc = SetDword(key.get(), L"CategoryCount", kEventCategoryCount)) != ERROR_SUCCESS) return uint32_t(rc);
  rc = SetDword(key.get(), L"TypesSupported", EVENTLOG_ERROR_TYPE | EVENTLOG_WARNING_TYPE | EVENTLOG_INFORMATION_TYPE);
  return uint32_t(rc);
}

uint32_t UnregisterEventLogSource(const String& source) {
  LSTATUS rc = ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, W(kEventLogKey + source));
  return rc == ERROR_FILE_NOT_FOUND ? 0 : uint32_t(rc);
}

} // namespace quillon::svc
