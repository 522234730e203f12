#include "SetupLog.h"

#include <msiquery.h>

#include <vector>

namespace quillon::setup {

String Property(MSIHANDLE install, const wchar_t* name) {
  DWORD size = 0;
  wchar_t empty[1] = {};
  if (::MsiGetPropertyW(install, name, empty, &size) != ERROR_MORE_DATA) return String();
  std::vector<wchar_t> buf(++size);
  if (::MsiGetPropertyW(install, name, buf.data(), &size) != ERROR_SUCCESS) return String();
  return FromW(buf.data(), size);
}

void LogLine(MSIHANDLE install, const String& text) { LogLine(install, W(text)); }

void LogLine(MSIHANDLE install, const wchar_t* text) {
  if (!install) return;
  PMSIHANDLE record = ::MsiCreateRecord(0);
  ::MsiRecordSetStringW(record, 0, text);
  ::MsiProcessMessage(install, INSTALLMESSAGE_INFO, record);
}

} // namespace quillon::setup
