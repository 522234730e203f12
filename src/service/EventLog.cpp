#include "service/EventLog.h"

#include <cstdlib>

#include "core/WinHandles.h"

namespace quillon::svc {

namespace {
constexpr DWORD kMessageId = 0x1; // the message table's single "%1" entry
const String kEventLogKey = u"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\";

void Mirror(const String& text, EventType type) {
  const wchar_t* file = ::_wgetenv(L"QUILLON_EVENTLOG_FILE");
  if (!file || !*file) return;
  win::unique_hfile f(::CreateFileW(file, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!f) return;
  const char* kind = type == EventType::Error ? "error" : type == EventType::Warning ? "warning" : "information";
  // One entry, one line: line breaks inside the text (an OS error's message
  // has one) become blanks.
  String flat;
  for (char16_t c : text) {
    if (c == u'\n' && !flat.empty() && flat.back() == u' ') continue;
    flat += c == u'\r' || c == u'\n' ? u' ' : c;
  }
  std::string line = std::string(kind) + ": " + ToUtf8(flat) + "\r\n";
  DWORD written = 0;
  ::WriteFile(f.get(), line.data(), DWORD(line.size()), &written, nullptr);
}
} // namespace

void WriteEventLog(const String& source, const String& text, EventType type) {
  Mirror(text, type);
  win::unique_event_source log(::RegisterEventSourceW(nullptr, W(source)));
  if (!log) return;
  const wchar_t* strings[] = {W(text)};
  ::ReportEventW(log.get(), WORD(type), 0, kMessageId, nullptr, 1, 0, strings, nullptr);
}

uint32_t RegisterEventLogSource(const String& source, const String& exePath) {
  win::unique_hkey key;
  LSTATUS rc = ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, W(kEventLogKey + source), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                 key.put(), nullptr);
  if (rc != ERROR_SUCCESS) return uint32_t(rc);
  const String& file = exePath;
  rc = ::RegSetValueExW(key.get(), L"EventMessageFile", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(file.c_str()),
                        DWORD((file.size() + 1) * sizeof(char16_t)));
  if (rc != ERROR_SUCCESS) return uint32_t(rc);
  DWORD types = EVENTLOG_ERROR_TYPE | EVENTLOG_WARNING_TYPE | EVENTLOG_INFORMATION_TYPE;
  rc =
      ::RegSetValueExW(key.get(), L"TypesSupported", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&types), sizeof types);
  return uint32_t(rc);
}

uint32_t UnregisterEventLogSource(const String& source) {
  LSTATUS rc = ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, W(kEventLogKey + source));
  return rc == ERROR_FILE_NOT_FOUND ? 0 : uint32_t(rc);
}

} // namespace quillon::svc
